#include "site/WatchFlow.h"

#include "platform/MacKey.h"
#include "protocol/JsonMessages.h"
#include "site/EngineLoop.h"
#include "site/Site.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace lynx::site {

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

RoundKeeper::RoundKeeper(protocol::DeviceTable& table) : m_table(table)
{
    Reindex();
}

void RoundKeeper::Reindex()
{
    m_rows.clear();
    for (const auto& [number, record] : m_table.Map())
        m_rows.emplace(platform::MacKey(protocol::FieldBytes(record->mac)), number);
}

int RoundKeeper::NumberOf(std::string_view mac) const
{
    const auto it = m_rows.find(platform::MacKey(mac));
    return it == m_rows.end() ? 0 : it->second;
}

RoundKeeper::Kept RoundKeeper::Keep(const protocol::Datagram& datagram, Watch& watch, WatchSink& sink)
{
    Kept kept;
    // The record the session's inbox parsed (an unparsable report is all zeros).
    auto record = std::make_unique<DeviceRecord>(protocol::ReportOf(datagram));
    if (!record->mac[0] || !record->deviceIp[0])
        return kept;
    // Anyone may send a report naming a camera: only the camera's own word
    // keeps it on the site, or a stranger could hide that it went dark.
    if (protocol::IsHearsay(*record, protocol::ArrivalOf(datagram))) {
        kept.hearsay = true;
        return kept;
    }
    watch.Heard(WallClock::now(), HeardFrom(*record), sink);
    std::string key = platform::MacKey(protocol::FieldBytes(record->mac));
    const auto it = m_rows.find(key);
    if (it == m_rows.end()) {
        // Every row is a camera of its own here: no duplicate rule hides it.
        kept.number =
            m_table.Add(std::move(record), protocol::DuplicateFilter{false, false}, protocol::ArrivalOf(datagram));
        kept.added = kept.number > 0;
        if (kept.added)
            m_rows.emplace(std::move(key), kept.number);
        return kept;
    }
    DeviceRecord* row = m_table.ByNumber(it->second);
    if (!row)
        return kept;
    kept.number = it->second;
    if (protocol::FieldBytes(row->deviceIp) != protocol::FieldBytes(record->deviceIp) ||
        protocol::FieldBytes(row->netMask) != protocol::FieldBytes(record->netMask) ||
        protocol::FieldBytes(row->gatewayIp) != protocol::FieldBytes(record->gatewayIp)) {
        m_table.Readdress(it->second, std::string(protocol::FieldBytes(record->deviceIp)),
                          std::string(protocol::FieldBytes(record->gatewayIp)),
                          std::string(protocol::FieldBytes(record->netMask)));
        kept.changed = true;
    }
    if (std::memcmp(row->softwareVersion, record->softwareVersion, sizeof row->softwareVersion) != 0 ||
        std::memcmp(row->productDate, record->productDate, sizeof row->productDate) != 0) {
        std::memcpy(row->softwareVersion, record->softwareVersion, sizeof row->softwareVersion);
        std::memcpy(row->productDate, record->productDate, sizeof row->productDate);
        kept.changed = true;
    }
    return kept;
}

std::size_t RoundKeeper::MakeRoom(Watch& watch)
{
    if (!watch.Full() && !m_table.Full())
        return 0;
    const std::vector<std::string> gone = watch.ForgetGone();
    if (gone.empty())
        return 0;
    std::unordered_set<std::string> goneKeys;
    for (const std::string& mac : gone)
        goneKeys.insert(platform::MacKey(mac));
    struct Row {
        std::unique_ptr<DeviceRecord> record;
        protocol::ReportArrival arrival;
    };
    std::vector<Row> kept;
    for (const auto& [number, record] : m_table.Map()) {
        if (!goneKeys.count(platform::MacKey(protocol::FieldBytes(record->mac))))
            kept.push_back({std::make_unique<DeviceRecord>(*record), m_table.ArrivalOf(number).value_or(protocol::ReportArrival{})});
    }
    const std::size_t removed = m_table.Size() - kept.size();
    if (removed == 0)
        return 0;
    // The table only grows or empties: it is filled again with the rows kept.
    m_table.Clear();
    for (Row& row : kept)
        m_table.Add(std::move(row.record), protocol::DuplicateFilter{false, false}, std::move(row.arrival));
    Reindex();
    return removed;
}

namespace {

// The engine's word on the watch's rounds, for the run's counts.
class WatchRelay : public SiteObserver {
public:
    WatchRelay(const WatchRequest& request, WatchRun& run) : m_request(request), m_run(run) {}
    void WatchHearsay(const DeviceRecord& report, const protocol::ReportArrival& arrival) override
    {
        ++m_run.hearsay;
        if (m_request.onHearsay)
            m_request.onHearsay(report, arrival);
    }
    void WatchRoundEnded(bool searchSent) override { m_run.roundsUnsent += searchSent ? 0 : 1; }

private:
    const WatchRequest& m_request;
    WatchRun& m_run;
};

} // namespace

WatchRun RunWatch(Site& site, Watch& watch, WatchSink& sink, const WatchRequest& request)
{
    WatchRun run;
    protocol::DiscoverySession& session = site.Discovery();
    session.SetInterfaces(request.interfaces);
    site.Clear();
    session.Table().SetCapacity(Watch::kDefaultCapacity);
    run.failure = StartServers(session, false);
    if (!run.ok())
        return run;
    const auto start = Clock::now();
    std::optional<Clock::time_point> end;
    if (request.duration)
        end = start + *request.duration;
    if (end && *end <= start)
        return run;
    if (!site.StartWatch(watch, sink, request.interval, start, end)) {
        site.StopWatch();
        run.failure = Failure::NoCard;
        return run;
    }
    WatchRelay relay(request, run);
    site.AddObserver(&relay);
    EngineWait wait;
    wait.stopFd = request.stopFd;
    // Asked after every turn: the first camera turned away is told then.
    wait.done = [&] {
        if (!run.full && watch.NotTracked() > 0) {
            run.full = true;
            if (request.onFull)
                request.onFull(watch.Capacity());
        }
        return !site.Watching();
    };
    if (RunEngine(site, wait) == EngineEnd::Stopped) {
        run.stopped = true;
        site.CutWatch(Clock::now());
    }
    site.RemoveObserver(&relay);
    return run;
}

} // namespace lynx::site
