#include "app/WindowLayout.h"

#include "app/CProcessList.h"
#include "app/shell/DialogBuilder.h"
#include "app/shell/resource.h"

#include <QLabel>

#include <algorithm>

void WindowLayout::Capture(CProcessList& list)
{
    m_list = &list;
    // The template fixed the size; from here on it is the least size.
    m_templateSize = m_window.size();
    m_window.setMinimumSize(m_templateSize);
    m_window.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    m_templateStatusWidth = list.columnWidth(CProcessList::kStatusColumn);
    // Where each control goes when the window grows, decided once: the list
    // takes what the window gains; controls below it keep their distance to
    // the bottom edge, those in the right half theirs to the right edge; the
    // upgrade file's name gets the width gained.
    const QRect listRect = list.geometry();
    const QWidget* fileName = lynx::res::GetDlgItem(m_window, IDC_STATIC_UPGRADE_FILE);
    m_places.clear();
    for (QWidget* control : m_window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        TemplatePlace place{control, control->geometry()};
        if (control == &list) {
            place.grows = true;
        } else {
            place.movesDown = place.rect.top() > listRect.bottom();
            place.widens = control == fileName;
            place.movesRight = !place.widens && place.rect.left() >= m_templateSize.width() / 2;
        }
        m_places.push_back(place);
    }
}

void WindowLayout::Resized()
{
    if (m_places.empty())
        return;
    const int dx = std::max(0, m_window.width() - m_templateSize.width());
    const int dy = std::max(0, m_window.height() - m_templateSize.height());
    for (const TemplatePlace& place : m_places) {
        QRect r = place.rect;
        if (place.grows)
            r.setSize(r.size() + QSize(dx, dy));
        r.translate(place.movesRight ? dx : 0, place.movesDown ? dy : 0);
        if (place.widens)
            r.setWidth(r.width() + dx);
        place.control->setGeometry(r);
    }
    // The status column's bars fill the wider cells.
    m_list->setColumnWidth(CProcessList::kStatusColumn, m_templateStatusWidth + dx);
    PlaceSiteCounts();
    m_window.update();
}

const WindowLayout::TemplatePlace* WindowLayout::PlaceOf(const QWidget* control) const
{
    const auto it = std::find_if(m_places.begin(), m_places.end(),
                                 [control](const TemplatePlace& p) { return p.control == control; });
    return it == m_places.end() ? nullptr : &*it;
}

void WindowLayout::PlaceSiteCounts()
{
    auto* counts = qobject_cast<QLabel*>(lynx::res::GetDlgItem(m_window, IDC_STATIC_SITE_COUNTS));
    const TemplatePlace* own = PlaceOf(counts);
    const TemplatePlace* list = PlaceOf(m_list);
    if (!own || !list)
        return;
    // It has the top row up to the next control on its right, wherever the
    // window's width has put that, and as many lines as its text needs there;
    // the list starts below it.
    int right = m_window.width();
    for (const TemplatePlace& place : m_places) {
        const bool sameRow = place.rect.top() <= own->rect.bottom() && place.rect.bottom() >= own->rect.top();
        if (place.control != counts && sameRow && place.rect.left() > own->rect.left())
            right = std::min(right, place.control->geometry().left());
    }
    const int lineWidth = std::max(own->rect.width(), right - own->rect.left() - 4);
    counts->setWordWrap(true);
    const int height = std::max(own->rect.height(), counts->heightForWidth(lineWidth));
    counts->setGeometry(own->rect.left(), own->rect.top(), lineWidth, height);
    QRect listRect = m_list->geometry();
    listRect.setTop(std::max(list->rect.top(), own->rect.top() + height + 2));
    m_list->setGeometry(listRect);
}
