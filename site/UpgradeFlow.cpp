#include "site/UpgradeFlow.h"

#include "platform/MacKey.h"
#include "platform/Translation.h"
#include "protocol/JsonMessages.h"
#include "site/DeviceStatus.h"
#include "site/EngineLoop.h"
#include "site/Site.h"
#include "site/Unreachable.h"
#include "upgrade/UpgradeRun.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <set>

namespace lynx::site {

namespace {

using protocol::FieldText;

template <class Event, class... Args>
void Tell(const Event& event, Args&&... args)
{
    if (event)
        event(std::forward<Args>(args)...);
}

// Each job's download into its camera's row of the report: the bytes served
// over every round, and the time of the download that took the whole file.
void RecordDownloads(const upgrade::UpgradeBatch& batch, const std::function<std::string(int)>& macOf,
                     SiteReport& report)
{
    report.ShowDownloads();
    for (const UgInfo* job : batch.jobs()) {
        SiteReport::Row& row = report.Camera(macOf(job->device));
        row.bytesServed += job->download.served;
        if (job->download.complete)
            row.downloadMs = job->download.took.count();
    }
}

void TellProgress(const UpgradeEvents& events, const upgrade::UpgradeBatch& batch)
{
    if (!events.progress)
        return;
    UpgradeProgress progress;
    int percents = 0;
    for (const UgInfo* job : batch.jobs()) {
        ++progress.total;
        const bool open = job->state == upgrade::UgState::Waiting || job->state == upgrade::UgState::Sent ||
                          job->state == upgrade::UgState::Upgrading;
        progress.done += open ? 0 : 1;
        progress.failed += open || job->state == upgrade::UgState::Succeeded ? 0 : 1;
        if (open && job->download.Started() && !job->download.complete) {
            ++progress.downloading;
            percents += job->download.Percent();
        }
    }
    progress.meanPercent = progress.downloading == 0 ? 0 : percents / progress.downloading;
    events.progress(progress);
}

// The search's rows, without hearsay where the camera's own report was heard
// too: a report sent from another address than the one it names may be
// anyone's, and what the camera's own says (its version before, its card) is
// the truth. A report from a card that contradicts the MAC it claims is no
// camera to upgrade at all.
std::vector<protocol::DeviceRow> OwnRows(const protocol::DeviceTable& table)
{
    const std::vector<protocol::DeviceRow> rows = table.Rows();
    const auto own = [](const protocol::DeviceRow& r) { return !protocol::IsHearsay(r.record, r.arrival); };
    const auto key = [](const protocol::DeviceRow& r) { return FieldText(r.record.deviceIp) + " " + platform::MacKey(FieldText(r.record.mac)); };
    std::set<std::string> heardFromThemselves;
    for (const protocol::DeviceRow& row : rows) {
        if (own(row))
            heardFromThemselves.insert(key(row));
    }
    std::vector<protocol::DeviceRow> kept;
    for (const protocol::DeviceRow& row : rows) {
        if (own(row) || (!heardFromThemselves.count(key(row)) && !row.arrival.hardwareDisowns))
            kept.push_back(row);
    }
    return kept;
}

// The cameras asked for, from the search's rows: all of them, or each one at
// an address (its own report first, should another host speak for the
// address) and each one with a MAC. One not found is told, and counted in
// *missing.
std::vector<protocol::DeviceRow> ChooseCameras(const UpgradeRequest& request, const std::vector<protocol::DeviceRow>& found,
                                               const UpgradeEvents& events, int* missing)
{
    if (request.all)
        return found;
    std::vector<protocol::DeviceRow> chosen;
    std::set<int> taken;  // record numbers
    const auto take = [&](std::vector<protocol::DeviceRow>::const_iterator row) {
        if (taken.insert(row->number).second)
            chosen.push_back(*row);
    };
    for (const std::string& ip : request.ips) {
        auto row = std::find_if(found.begin(), found.end(), [&](const protocol::DeviceRow& r) {
            return ip == r.record.deviceIp && protocol::FromItsOwnAddress(r.record, r.arrival);
        });
        if (row == found.end())
            row = std::find_if(found.begin(), found.end(), [&](const protocol::DeviceRow& r) { return ip == r.record.deviceIp; });
        if (row == found.end()) {
            Tell(events.warning, "no camera answered from " + ip);
            ++*missing;
        } else {
            take(row);
        }
    }
    for (const std::string& mac : request.macs) {
        const std::string key = platform::MacKey(mac);
        const auto row = std::find_if(found.begin(), found.end(), [&](const protocol::DeviceRow& r) {
            return platform::MacKey(FieldText(r.record.mac)) == key;
        });
        if (row == found.end()) {
            Tell(events.warning, "no camera answered with MAC " + mac);
            ++*missing;
        } else {
            take(row);
        }
    }
    return chosen;
}

// One run of the flow on an engine of its own, which receives everything
// (the reports of the searches, and the replies and notifications on port
// 8025 and on each camera's client) and runs the batch with its server, the
// rounds and the version check. The flow observes the engine: each job's
// status is told and kept in the report, with the summary line when it changed.
class Flow : private SiteObserver {
public:
    Flow(const UpgradeRequest& request, const UpgradeEvents& events, UpgradeResult& result)
        : m_request(request), m_events(events), m_report(result.report), m_result(result),
          m_site(protocol::DatagramInbox::Wake::EventFd, FrontEndOf(events))
    {
        m_site.Upgrade().Batch().SetParallel(request.parallel);
        m_site.AddObserver(this);
    }
    ~Flow() override { m_site.RemoveObserver(this); }

    bool StartServer();
    // The first search, and the cameras chosen from it; false when none.
    bool Choose();
    // The rounds, each for the cameras the last one failed.
    void Rounds();

private:
    static upgrade::UpgradeRun::FrontEnd FrontEndOf(const UpgradeEvents& events)
    {
        upgrade::UpgradeRun::FrontEnd frontEnd;
        frontEnd.clientFailed = [&events] { Tell(events.notice, upgrade::msg::kClientError); };
        return frontEnd;
    }
    // What the engine tells.
    void DevicesCleared() override { m_told.clear(); }
    void DeviceChanged(int number) override;
    void UpgradeSummary(const std::string& text) override
    {
        if (text != m_summary)
            Tell(m_events.summary, text);
        m_summary = text;
    }
    void UpgradeComplete() override { Tell(m_events.complete); }
    std::string SummaryFormat() const override { return platform::TrUtf8(upgrade::msg::kSummaryFormat); }
    void VersionChecked(const VersionVerdict& verdict) override;

    std::string Mac(int device) const { return FieldText(m_rows.at(device).record.mac); }
    Failure SearchAgain();
    // The engine run until the deadline or until done, its progress told at
    // each tick.
    void Drive(Clock::time_point deadline, const std::function<bool()>& done);
    // One round's batch: the requests as they fall due, the cameras' reports,
    // the downloads in flight and the success notices held for their proof.
    void Round(const std::vector<protocol::DeviceRow>& rows);
    // Each camera's outcome of the round: those that succeeded, and why each
    // other one failed.
    std::set<std::string> Outcomes(std::map<std::string, std::string>& failed);
    // The cameras that reported success, heard again by the engine's version
    // check until each runs a new version; those that do not are moved to failed.
    void Verify(std::set<std::string>& succeeded, std::map<std::string, std::string>& failed);

    const UpgradeRequest& m_request;
    const UpgradeEvents& m_events;
    SiteReport& m_report;
    UpgradeResult& m_result;
    Site m_site;
    SearchRequest m_search;
    int m_missing = 0;
    std::vector<protocol::DeviceRow> m_chosen;
    std::string m_summary;
    // The round's jobs, by device number: their rows as found, why the PC
    // cannot reach each (empty when it can), and the job itself.
    std::map<int, protocol::DeviceRow> m_rows;
    std::map<int, std::string> m_reasons;
    std::map<int, const UgInfo*> m_jobOf;
    struct Told {
        DeviceStatus status;
        bool shown = false;
        std::string key;  // StateKey of the camera's last event
        int step = -1;    // tens of percent
    };
    std::map<int, Told> m_told;
    std::map<std::string, std::string>* m_unverified = nullptr;  // the version check's: MAC -> why, while it runs
};

void Flow::DeviceChanged(int number)
{
    const auto row = m_rows.find(number);
    if (row == m_rows.end())
        return;
    const DeviceStatus& status = m_site.Status(number);
    const std::string ip = FieldText(row->second.record.deviceIp);
    const std::string text = StatusText(status);
    const std::string shown = text.empty() ? std::string() : platform::TrUtf8(text);
    Told& told = m_told[number];
    if (!told.shown || told.status.state != status.state || told.status.reason != status.reason) {
        told.shown = true;
        told.status = status;
        Tell(m_events.status, ip, text.empty() ? platform::TrUtf8("(状态已清空)") : shown);
        m_report.AddStatus(Mac(number), shown);
        if (status.reason == FailureReason::Unreachable)
            Tell(m_events.warning, ip + ": " + m_reasons[number]);
    }
    // A camera's job at each change of state and each 10 % step of its download.
    if (!m_events.camera)
        return;
    // The job's own account of its download, which every state keeps.
    const auto job = m_jobOf.find(number);
    const bool known = job != m_jobOf.end();
    const int percent = known ? job->second->download.Percent() : status.percent;
    const uint64_t bytes = known ? job->second->download.served : status.bytes;
    const std::string key = StateKey(status);
    if (told.key == key && told.step == percent / 10)
        return;
    told.key = key;
    told.step = percent / 10;
    m_events.camera({Mac(number), ip, key, shown, percent, bytes});
}

void Flow::Drive(Clock::time_point deadline, const std::function<bool()>& done)
{
    EngineWait wait;
    wait.deadline = deadline;
    wait.done = done;
    // The downloads in flight are looked at once a tick, whatever arrives.
    wait.atMost = std::chrono::milliseconds(upgrade::UpgradeRun::kTickMs);
    wait.beatEvery = wait.atMost;
    wait.beat = [this] { TellProgress(m_events, m_site.Upgrade().Batch()); };
    RunEngine(m_site, wait);
}

bool Flow::StartServer()
{
    upgrade::UpgradeRun& run = m_site.Upgrade();
    upgrade::UpgradeFileServer::Options serverOptions;
    serverOptions.firstPort = 9000;
    // A stalled download is the batch's to give up: the server's own limit
    // lies beyond it.
    run.SetStallTime(std::chrono::seconds(std::max(1, m_request.stallSeconds)));
    serverOptions.ioTimeout =
        std::max<std::chrono::milliseconds>(serverOptions.ioTimeout, run.StallTime() + std::chrono::seconds(5));
    serverOptions.notify = [this](const std::string& text, std::stop_token) { Tell(m_events.notice, text); };
    return run.StartOwnServer(serverOptions);
}

Failure Flow::SearchAgain()
{
    const SearchResult found = Search(m_site, m_search, m_events.searching);
    m_search.serveUpdates = false;  // started once for the whole flow
    return found.failure;
}

bool Flow::Choose()
{
    m_search.seconds = m_request.seconds;
    m_search.interfaces = m_request.interfaces;
    // Both ports: the cameras' replies and notifications come to 8025.
    m_search.serveUpdates = true;
    if ((m_result.failure = SearchAgain()) != Failure::None)
        return false;
    m_chosen = ChooseCameras(m_request, OwnRows(m_site.Table()), m_events, &m_missing);
    if (m_chosen.empty()) {
        m_result.noneChosen = true;
        return false;
    }
    for (const protocol::DeviceRow& row : m_chosen) {
        SiteReport::Row& entry = m_report.Camera(FieldText(row.record.mac));
        entry.oldIp = FieldText(row.record.deviceIp);
        entry.oldVersion = FieldText(row.record.softwareVersion);
    }
    return true;
}

void Flow::Round(const std::vector<protocol::DeviceRow>& rows)
{
    upgrade::UpgradeRun& run = m_site.Upgrade();
    upgrade::UpgradeBatch& batch = run.Batch();
    m_rows.clear();
    m_reasons.clear();
    m_jobOf.clear();
    m_told.clear();
    std::vector<int> numbers;
    for (const protocol::DeviceRow& row : rows) {
        m_rows[row.number] = row;
        numbers.push_back(row.number);
    }
    // Each device judged against the PC's cards as they are now.
    const std::vector<upgrade::BatchDevice> devices = m_site.BatchOf(numbers);
    for (const upgrade::BatchDevice& device : devices)
        m_reasons[device.device] = device.unreachable;
    batch.Prepare(devices);
    for (const UgInfo* job : batch.jobs())
        m_jobOf[job->device] = job;
    auto roundDeadline = Clock::now() + std::chrono::seconds(m_request.waitSeconds);
    run.Confirm(m_request.file);
    if (batch.url().empty())
        Tell(m_events.warning, "no camera could be reached on TCP port 8021; the requests carry no download address");
    // One at a time, every request goes out and the wait runs from the last;
    // a parallel batch waits for places within --wait.
    if (m_request.parallel == 0) {
        Drive(Clock::time_point::max(), [&] { return !batch.Sending(); });
        roundDeadline = Clock::now() + std::chrono::seconds(m_request.waitSeconds);
    }
    // Settled once every job has reported, or was refused or never sent:
    // neither of those will report.
    Drive(roundDeadline, [&] { return !batch.Sending() && batch.Settled(); });
    batch.StopSending();
    // A camera still downloading keeps the server up, whatever the jobs
    // say: one cut off now would fail for our hurry. The server itself
    // drops a download that stalls.
    if (const int open = run.DownloadsOpen(); open > 0) {
        Tell(m_events.warning, "waiting for " + std::to_string(open) + " download(s) still in flight");
        Drive(Clock::now() + std::chrono::seconds(m_request.waitSeconds), [&] { return run.DownloadsOpen() == 0; });
    }
    // A success notice still waiting for its download is settled first,
    // within its grace.
    Drive(Clock::now() + upgrade::UpgradeBatch::kProofGrace, [&] { return !batch.Holding(); });
    // The wait is over: a camera that never reported ends so, as the window's does.
    if (!batch.Settled())
        batch.EndUnreported();
    TellProgress(m_events, batch);
    RecordDownloads(batch, [this](int device) { return Mac(device); }, m_report);
}

std::set<std::string> Flow::Outcomes(std::map<std::string, std::string>& failed)
{
    std::set<std::string> succeeded;
    for (const UgInfo* job : m_site.Upgrade().Batch().jobs()) {
        const std::string mac = Mac(job->device);
        if (job->state == upgrade::UgState::Succeeded) {
            succeeded.insert(mac);
            continue;
        }
        failed[mac] = job->state == upgrade::UgState::Waiting       ? "not sent before --wait ran out"
                      : job->state == upgrade::UgState::Unreachable ? job->unreachable
                                                                    : platform::TrUtf8(StatusText(job->state));
    }
    Tell(m_events.roundEnded, m_summary);
    return succeeded;
}

void Flow::VersionChecked(const VersionVerdict& verdict)
{
    if (!m_unverified)
        return;
    SiteReport::Row& entry = m_report.Camera(verdict.mac);
    if (!verdict.version.empty()) {
        entry.newIp = verdict.ip;
        entry.newVersion = verdict.version;
    }
    using Kind = VersionVerdict::Kind;
    if (verdict.kind == Kind::Updated) {
        m_report.AddStatus(verdict.mac, "verified: " + verdict.version + " at " + verdict.ip);
        Tell(m_events.verified, verdict.mac, verdict.version, verdict.ip);
        m_unverified->erase(verdict.mac);
        return;
    }
    (*m_unverified)[verdict.mac] = verdict.kind == Kind::NotHeard    ? "did not come back within --reboot-wait"
                                   : verdict.kind == Kind::Unchanged ? "reported success but still runs " + verdict.version
                                                                     : "runs " + verdict.version + ", not " +
                                                                           m_request.expectVersion;
}

void Flow::Verify(std::set<std::string>& succeeded, std::map<std::string, std::string>& failed)
{
    // Each camera that reported success restarts with the new firmware: the
    // LAN is asked every few seconds, from now to --reboot-wait, until each
    // answers with a new version.
    std::map<std::string, std::string> unverified;
    for (const std::string& mac : succeeded)
        unverified[mac] = "did not come back within --reboot-wait";
    m_unverified = &unverified;
    Site::VersionCheckTiming timing;
    timing.reboot = std::chrono::milliseconds(0);
    timing.every = std::chrono::seconds(3);
    timing.searches = std::max(1, (m_request.rebootWaitSeconds + 2) / 3);
    if (m_site.StartVersionCheck(timing, Clock::now(), {false, m_request.expectVersion}))
        Drive(Clock::time_point::max(), [this] { return !m_site.VersionChecking(); });
    m_unverified = nullptr;
    for (const auto& [mac, why] : unverified) {
        Tell(m_events.notVerified, mac, why);
        m_report.AddStatus(mac, "not verified: " + why);
        failed[mac] = why;
        succeeded.erase(mac);
    }
}

void Flow::Rounds()
{
    std::vector<protocol::DeviceRow> roundRows = m_chosen;
    std::set<std::string> finished;  // MACs that succeeded (and verified)
    for (int round = 0;; ++round) {
        if (round > 0)
            Tell(m_events.retry, round, m_request.retries, roundRows.size());
        Round(roundRows);
        std::map<std::string, std::string> failed;  // MAC -> why
        std::set<std::string> succeeded = Outcomes(failed);
        if (m_request.verify && !succeeded.empty())
            Verify(succeeded, failed);
        for (const std::string& mac : succeeded) {
            finished.insert(mac);
            m_report.SetOutcome(mac, m_request.verify ? "verified" : "succeeded");
        }
        for (const auto& [mac, why] : failed)
            m_report.SetOutcome(mac, why);
        if (failed.empty() || round >= m_request.retries)
            break;

        // The next round takes the failed cameras as a new search finds them.
        if (const Failure failure = SearchAgain(); failure != Failure::None) {
            Tell(m_events.warning, FailureText(failure));
            break;
        }
        roundRows.clear();
        for (const protocol::DeviceRow& row : m_site.Table().Rows()) {
            if (failed.count(FieldText(row.record.mac)))
                roundRows.push_back(row);
        }
        if (roundRows.empty())
            break;
    }
    m_result.allSucceeded = m_missing == 0 && finished.size() == m_chosen.size();
}

} // namespace

UpgradeResult RunUpgrade(const UpgradeRequest& request, const UpgradeEvents& events)
{
    UpgradeResult result;
    protocol::InitTransport();
    Flow flow(request, events, result);
    if (!flow.StartServer()) {
        result.failure = Failure::NoFileServer;
        return result;
    }
    if (flow.Choose())
        flow.Rounds();
    return result;
}

} // namespace lynx::site
