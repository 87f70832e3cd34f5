// The search and the watch: the "搜索" button and its seconds, the duplicate
// boxes, the list's capacity, and "持续监视", a search every interval without
// clearing, which greys a camera silent for three searches until it answers
// again while a line gives its interval and its last search. The engine runs
// both; this shows what it tells.
#pragma once

#include "app/WindowParts.h"
#include "site/FrontEndTypes.h"
#include "site/Site.h"
#include "site/Watch.h"

#include <QTime>

#include <memory>
#include <optional>

class QCheckBox;
class SiteFileController;

class SearchController : private lynx::site::SiteObserver {
public:
    SearchController(WindowParts& parts, SiteFileController& siteFiles);
    ~SearchController() override;

    // The duplicate boxes, once the window's controls exist.
    void BindControls();
    void OnBnClickedSearch();
    bool Searching() const { return m_searching; }
    // The entered seconds plus one, of the last search.
    int SearchSeconds() const { return m_searchSeconds; }
    // The boxes as they are now: a change affects only the reports after it.
    lynx::site::DuplicateFilter DuplicateBoxes() const;
    // The rows the list holds at most (the setting MaxDevices).
    void ApplyListCapacity();
    // A box, once per search, when reports were not listed for the capacity.
    void SayWhenListIsFull();
    // Says so when another program holds the report port (true).
    bool SayIfReportPortTaken();

    void OnMenuMonitor();
    bool Monitoring() const { return m_parts.site.Watching(); }
    // The window closes: the search and the watch stop.
    void Stop();

    static constexpr const char* kListFull = "设备列表已满，之后的应答不再列出。台数上限：";

private:
    void SearchEnded() override;
    void WatchRoundEnded(bool searchSent) override;
    void StopMonitor();
    // The line that says the watch is on: its interval and its last search.
    void ShowWatchLine();

    // A watched camera gone dark is grey until it answers again.
    class MonitorSink : public lynx::site::WatchSink {
    public:
        explicit MonitorSink(SearchController& search) : m_search(search) {}
        void Event(const lynx::site::WatchEvent& event) override;

    private:
        SearchController& m_search;
    };

    WindowParts& m_parts;
    SiteFileController& m_siteFiles;
    QCheckBox* m_hideSameIp = nullptr;
    QCheckBox* m_hideSameMac = nullptr;
    int m_searchSeconds = 0;
    bool m_searching = false;
    bool m_listFullTold = false;  // the full list was said in this search
    std::unique_ptr<lynx::site::Watch> m_watch;
    std::unique_ptr<MonitorSink> m_monitorSink;
    bool m_monitorSent = false;              // the round's search went out
    std::optional<QTime> m_lastWatchSearch;  // when the last round whose search went out ended
};
