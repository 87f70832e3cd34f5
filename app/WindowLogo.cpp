#include "app/WindowLogo.h"

#include "app/shell/DialogBuilder.h"
#include "app/shell/resource.h"

#include <QFile>
#include <QPainter>

bool WindowLogo::LoadImageFromResource(QImage* image, int id, const char* type)
{
    if (!image)
        return false;
    lynx::res::EnsureResources();
    *image = QImage();
    QFile resource(QStringLiteral(":/res/%1/%2").arg(QString::fromLatin1(type).toUpper()).arg(id));
    if (!resource.open(QIODevice::ReadOnly))
        return false;
    // True means the resource was read; an undecodable one leaves the image empty.
    image->loadFromData(resource.readAll());
    return true;
}

void WindowLogo::Paint(QPainter& painter, const QRect& rect)
{
    // Decoded and premultiplied once, at the first paint: the picture never
    // changes while the program runs.
    if (!m_loaded) {
        m_loaded = true;
        if (LoadImageFromResource(&m_logo, IDB_LOGO, "png") && !m_logo.isNull() && m_logo.depth() == 32) {
            m_logo = m_logo.convertToFormat(QImage::Format_ARGB32);
            // Premultiplied by hand, columns outer and rows inner, colour * alpha / 255.
            for (int x = 0; x < m_logo.width(); ++x) {
                for (int y = 0; y < m_logo.height(); ++y) {
                    QRgb* px = reinterpret_cast<QRgb*>(m_logo.scanLine(y)) + x;
                    const int a = qAlpha(*px);
                    *px = qRgba(qRed(*px) * a / 255, qGreen(*px) * a / 255, qBlue(*px) * a / 255, a);
                }
            }
            m_logo.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
        }
    }
    if (m_logo.isNull())
        return;
    // Stretched into the placeholder once for its size, not at every paint.
    if (m_logoScaled.size() != rect.size())
        m_logoScaled = m_logo.scaled(rect.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    painter.drawImage(rect.topLeft(), m_logoScaled);
}
