// The main window's geometry: the dialog template's places, taken once it is
// built; the list takes what the window gains, the controls below it and in
// its right half keep their distance to the edges, and the site's counts line
// is shown whole, however long its text is in the language chosen.
#pragma once

#include <QRect>
#include <QSize>

#include <vector>

class CProcessList;
class QWidget;

class WindowLayout {
public:
    explicit WindowLayout(QWidget& window) : m_window(window) {}

    // The template's geometry of every control (the template's size becomes
    // the least size).
    void Capture(CProcessList& list);
    // The window has its new size: every control in its place.
    void Resized();
    // The counts line wrapped within the top row, the list moved down below it.
    void PlaceSiteCounts();

private:
    struct TemplatePlace {
        QWidget* control = nullptr;
        QRect rect;               // at the template size
        bool grows = false;       // by the width and height gained (the list)
        bool movesDown = false;   // below the list
        bool movesRight = false;  // in the right half
        bool widens = false;      // by the width gained (the upgrade file's name)
    };
    const TemplatePlace* PlaceOf(const QWidget* control) const;

    QWidget& m_window;
    CProcessList* m_list = nullptr;
    QSize m_templateSize;
    std::vector<TemplatePlace> m_places;
    int m_templateStatusWidth = 0;
};
