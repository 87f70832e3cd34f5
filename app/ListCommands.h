// What the user does with the list's rows: sorting by a column under an
// arrow, ticking them all, a device's web page and its details, and the web
// pages of the rows chosen.
#pragma once

#include "app/WindowParts.h"

#include <QString>

struct DeviceRecord;

class ListCommands {
public:
    explicit ListCommands(WindowParts& parts) : m_parts(parts) {}

    void OnLvnColumnclickList(int column);
    void OnBnClickedSelectAll(bool checked);
    void OnMenuIeBrowse(int row);
    void OnMenuMoreInfo(int row);
    void OnBnClickedOpen();
    // The device shown in a row (its record), null for none.
    DeviceRecord* GetDeviceByRow(int row);

    // The sort memory: the column sorted descending last (column 0, and the
    // text columns), -1 when the last click sorted it ascending or none has.
    int LastNumSortCol() const { return m_nLastNumSortCol; }
    int LastTextSortCol() const { return m_nLastTextSortCol; }

    static constexpr const char* kNoBrowser = "无法打开网页：没有找到浏览器。";

private:
    // Why the PC cannot reach the device of a row at its address ("IP：
    // reason"); empty when it can. Its web page would never load.
    QString UnreachableAt(int row) const;
    // Opens a device's web page: false when no browser could be started (a
    // launcher that finds none later says so itself, through SayNoBrowser).
    bool OpenWebPage(const DeviceRecord& record);
    void SayNoBrowser();

    WindowParts& m_parts;
    int m_nLastNumSortCol = -1;
    int m_nLastTextSortCol = -1;
    bool m_browserBoxUp = false;  // "no browser" is being shown
};
