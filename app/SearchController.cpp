#include "app/SearchController.h"

#include "app/DeviceListModel.h"
#include "app/EngineDriver.h"
#include "app/SiteFileController.h"
#include "app/shell/DialogBuilder.h"
#include "app/shell/MessageBox.h"
#include "app/shell/resource.h"
#include "platform/Translation.h"
#include "site/CameraSdk.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {

// "持续监视中：每 10 秒搜索一次，上次搜索 14:05:12": the interval, and the end of
// the last round whose search went out, or what the round under way is doing.
QString WatchLine(int intervalMs, bool searchSent, const std::optional<QTime>& lastSearch)
{
    const QString every = QString::number(intervalMs / 1000.0);
    if (!searchSent)
        return lynx::platform::Tr("持续监视中：每 %1 秒搜索一次，搜索未能发出").arg(every);
    if (!lastSearch)
        return lynx::platform::Tr("持续监视中：每 %1 秒搜索一次，正在搜索").arg(every);
    return lynx::platform::Tr("持续监视中：每 %1 秒搜索一次，上次搜索 %2")
        .arg(every, lastSearch->toString(QStringLiteral("HH:mm:ss")));
}

} // namespace

SearchController::SearchController(WindowParts& parts, SiteFileController& siteFiles)
    : m_parts(parts), m_siteFiles(siteFiles)
{
    m_parts.site.AddObserver(this);
}

SearchController::~SearchController()
{
    m_parts.site.RemoveObserver(this);
}

void SearchController::BindControls()
{
    m_hideSameIp = lynx::res::GetDlgItemAs<QCheckBox>(m_parts.window, IDC_CHK_HIDE_SAME_IP);
    m_hideSameMac = lynx::res::GetDlgItemAs<QCheckBox>(m_parts.window, IDC_CHK_HIDE_SAME_MAC);
}

void SearchController::OnBnClickedSearch()
{
    lynx::site::Site& site = m_parts.site;
    // Asked at every click: a report server that failed to start is tried again.
    site.Discovery().StartServers();
    auto* button = lynx::res::GetDlgItemAs<QPushButton>(m_parts.window, IDC_BTN_SEARCH);
    if (m_searching) {
        site.StopSearch();
        m_searching = false;
        button->setText(lynx::platform::Tr("搜索"));
        return;
    }
    if (SayIfReportPortTaken())
        return;
    site.CancelVersionCheck();  // its devices go with the list
    m_listFullTold = false;
    lynx::res::GetDlgItemAs<QCheckBox>(m_parts.window, IDC_CHK_SELECT_ALL)->setChecked(false);
    // The devices, their ticks and statuses emptied, and the reports received
    // but not applied yet forgotten: a new search always begins from an empty
    // list. Then the request goes out, on every network card.
    const QString entry = lynx::res::GetDlgItemAs<QLineEdit>(m_parts.window, IDC_EDIT_SEARCH_SECONDS)->text();
    m_searchSeconds = lynx::site::ParseSearchSeconds(entry.toStdString()) + 1;
    // The engine's tick ends it at its time-out (SearchEnded).
    const bool sent = site.Search(std::chrono::seconds(m_searchSeconds), lynx::site::Site::Clock::now());
    m_parts.driver.ArmTick();
    m_searching = true;
    button->setText(lynx::platform::Tr("停止"));
    // A request that reached no card (no network, a cable out) would look
    // like a LAN without cameras: say so.
    if (!sent)
        lynx::platform::ShowMessageBox(&m_parts.window, QString::fromUtf8(lynx::site::msg::kSearchSendFailed));
}

bool SearchController::SayIfReportPortTaken()
{
    // Another program holds the report port: the cameras' answers would go
    // to it, and a search here would look like a LAN without cameras.
    const auto& discovery = m_parts.site.Discovery();
    if (discovery.ReportSocket() != 0 || !discovery.PortTaken())
        return false;
    lynx::platform::ShowMessageBox(&m_parts.window, QString::fromUtf8(lynx::site::msg::kPortsTaken));
    return true;
}

void SearchController::SearchEnded()
{
    if (!m_searching)
        return;
    m_searching = false;
    lynx::site::StopCameraSdkSearch(&m_parts.window);
    lynx::res::GetDlgItemAs<QPushButton>(m_parts.window, IDC_BTN_SEARCH)->setText(lynx::platform::Tr("搜索"));
}

void SearchController::Stop()
{
    m_parts.site.StopSearch();
    m_parts.site.StopWatch();
    lynx::site::StopCameraSdkSearch(&m_parts.window);
}

lynx::site::DuplicateFilter SearchController::DuplicateBoxes() const
{
    if (!m_hideSameIp || !m_hideSameMac)
        return {};
    return {m_hideSameIp->isChecked(), m_hideSameMac->isChecked()};
}

void SearchController::ApplyListCapacity()
{
    m_parts.site.Table().SetCapacity(m_parts.settings.maxDevices);
}

void SearchController::SayWhenListIsFull()
{
    if (m_listFullTold || m_parts.site.Table().Dropped() == 0)
        return;
    m_listFullTold = true;
    // Told once per search, after the slice that filled it.
    QTimer::singleShot(0, &m_parts.window, [this] {
        lynx::platform::ShowMessageBox(
            &m_parts.window, lynx::platform::TrPrefixed(kListFull, QString::number(m_parts.site.Table().Capacity())));
    });
}

void SearchController::MonitorSink::Event(const lynx::site::WatchEvent& event)
{
    if (event.kind != lynx::site::WatchEventKind::Disappeared && event.kind != lynx::site::WatchEventKind::Returned)
        return;
    WindowParts& parts = m_search.m_parts;
    if (const int number = parts.site.WatchedNumberOf(event.mac))
        parts.model.SetOffline(number, event.kind == lynx::site::WatchEventKind::Disappeared);
    m_search.m_siteFiles.ScheduleRefresh();
}

void SearchController::OnMenuMonitor()
{
    if (Monitoring()) {
        StopMonitor();
        return;
    }
    m_parts.site.Discovery().StartServers();
    if (SayIfReportPortTaken())
        return;
    m_watch = std::make_unique<lynx::site::Watch>();
    m_monitorSink = std::make_unique<MonitorSink>(*this);
    // The engine's tick ends each round and sends the next one's search.
    m_monitorSent = m_parts.site.StartWatch(*m_watch, *m_monitorSink,
                                            std::chrono::milliseconds(m_parts.settings.monitorIntervalMs),
                                            lynx::site::Site::Clock::now());
    m_parts.driver.ArmTick();
    m_siteFiles.SiteModeChanged();
    m_lastWatchSearch.reset();
    ShowWatchLine();
    if (!m_monitorSent)
        lynx::platform::ShowMessageBox(&m_parts.window, QString::fromUtf8(lynx::site::msg::kSearchSendFailed));
}

void SearchController::StopMonitor()
{
    m_parts.site.StopWatch();
    m_watch.reset();
    m_monitorSink.reset();
    m_parts.model.ClearOffline();
    m_siteFiles.SiteModeChanged();
    m_siteFiles.ScheduleRefresh();
    ShowWatchLine();
}

void SearchController::WatchRoundEnded(bool searchSent)
{
    if (searchSent)
        m_lastWatchSearch = QTime::currentTime();
    m_monitorSent = m_parts.site.WatchSearchSent();
    ShowWatchLine();
}

void SearchController::ShowWatchLine()
{
    const QString line =
        Monitoring() ? WatchLine(m_parts.settings.monitorIntervalMs, m_monitorSent, m_lastWatchSearch) : QString();
    if (QWidget* label = lynx::res::GetDlgItem(m_parts.window, IDC_STATIC_WATCH_STATUS)) {
        label->setProperty("text", line);
        label->setToolTip(line);
    }
}
