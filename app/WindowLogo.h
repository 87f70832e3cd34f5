// The logo in its placeholder, on the window's white background.
#pragma once

#include <QImage>
#include <QRect>

class QPainter;

class WindowLogo {
public:
    // Draws the logo stretched into rect.
    void Paint(QPainter& painter, const QRect& rect);
    // Reads a picture from the resources: false when there is none; an
    // undecodable one leaves the image empty.
    static bool LoadImageFromResource(QImage* image, int id, const char* type);

private:
    QImage m_logo;        // decoded and premultiplied at the first paint
    QImage m_logoScaled;  // m_logo stretched to the placeholder's size
    bool m_loaded = false;
};
