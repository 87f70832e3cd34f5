// The window against a site's plan: a site file loaded from the list's
// context menu marks each device's state against the plan and lists the
// planned cameras not heard as grey rows, with the counts in one line; and
// the list exported for the site's records. It follows the engine's devices
// itself, classifying a burst of changes once.
#pragma once

#include "app/WindowParts.h"
#include "site/Site.h"
#include "site/SiteFile.h"

#include <QString>

#include <optional>

class QTimer;
class WindowLayout;

class SiteFileController : private lynx::site::SiteObserver {
public:
    SiteFileController(WindowParts& parts, WindowLayout& layout);
    ~SiteFileController() override;

    void OnMenuLoadSiteFile();
    void OnMenuUnloadSiteFile();
    void OnMenuExportList();
    bool Loaded() const { return m_file.has_value(); }
    // Classifies the list against the site file now, and shortly after a change.
    void RefreshSiteView();
    void ScheduleRefresh();
    // Whether answer times are shown follows the site file and the watch.
    void SiteModeChanged();

    static constexpr int kRefreshMs = 200;

private:
    void DevicesAdded(int, int) override { ScheduleRefresh(); }
    void DevicesCleared() override { ScheduleRefresh(); }
    void DeviceChanged(int) override { ScheduleRefresh(); }
    void WatchRoundEnded(bool) override { RefreshSiteView(); }
    void ShowCounts(const QString& counts);

    WindowParts& m_parts;
    WindowLayout& m_layout;
    std::optional<lynx::site::SiteFile> m_file;
    QTimer* m_refresh = nullptr;
};
