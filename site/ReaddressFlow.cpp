#include "site/ReaddressFlow.h"

#include "platform/MacKey.h"
#include "protocol/JsonMessages.h"
#include "site/EngineLoop.h"
#include "site/Site.h"

#include <algorithm>
#include <cstring>

namespace lynx::site {

addressing::ChangeIpSender SessionSender(protocol::DiscoverySession& session)
{
    return [&session](const std::string& mac, const std::string& ip, const std::string& gateway,
                      const std::string& mask) {
        return session.SendChangeIp(protocol::MakeChangeIpRecord(mac, ip, gateway, mask));
    };
}

ReaddressSteps::ReaddressSteps(addressing::ChangeIpSender send, std::function<bool()> searchAgain,
                               int confirmSeconds)
    : m_send(std::move(send)), m_searchAgain(std::move(searchAgain)), m_confirmSeconds(std::max(confirmSeconds, 0))
{
}

std::size_t ReaddressSteps::Add(const AddressChange& change, Clock::time_point now)
{
    const std::size_t index = m_changes.size();
    Entry& entry = m_changes.emplace_back();
    entry.change = change;
    entry.macKey = platform::MacKey(change.mac);
    entry.deadline = now + std::chrono::seconds(m_confirmSeconds);
    const bool sent = m_send(change.mac, change.ip, change.gateway, change.mask);
    if (!sent)
        entry.outcome = Outcome::SendFailed;
    else if (m_confirmSeconds == 0)
        entry.outcome = Outcome::Sent;
    else {
        ++m_sentCount;
        // The first change awaited starts the rounds: the next Tick asks.
        if (m_awaited++ == 0)
            m_nextSearch = now;
    }
    Tell(Event::Kind::Sent, index);
    return index;
}

std::optional<std::size_t> ReaddressSteps::OnReport(const DeviceRecord& report)
{
    if (report.mac[0] == '\0' || m_changes.empty())
        return std::nullopt;
    const std::string mac = platform::MacKey(protocol::FieldText(report.mac));
    const std::string ip = protocol::FieldText(report.deviceIp);
    std::optional<std::size_t> ours;
    for (std::size_t i = 0; i < m_changes.size(); ++i) {
        Entry& entry = m_changes[i];
        if (entry.macKey != mac)
            continue;
        ours = i;
        if (entry.outcome == Outcome::Waiting && ip == entry.change.ip)
            Settle(i, Outcome::Confirmed);
    }
    return ours;
}

void ReaddressSteps::Tick(Clock::time_point now)
{
    for (std::size_t i = 0; i < m_changes.size(); ++i) {
        if (m_changes[i].outcome == Outcome::Waiting && now >= m_changes[i].deadline)
            Settle(i, Outcome::Away);
    }
    if (!Waiting() || now < m_nextSearch)
        return;
    m_nextSearch = now + kRound;
    if (m_searchAgain && !m_searchAgain()) {
        // Asked on no card, no camera can answer: the waiting stops here.
        for (std::size_t i = 0; i < m_changes.size(); ++i)
            if (m_changes[i].outcome == Outcome::Waiting)
                Settle(i, Outcome::Away);
    }
}

std::optional<ReaddressSteps::Clock::time_point> ReaddressSteps::NextDeadline() const
{
    if (!Waiting())
        return std::nullopt;
    Clock::time_point next = m_nextSearch;
    for (const Entry& entry : m_changes)
        if (entry.outcome == Outcome::Waiting)
            next = std::min(next, entry.deadline);
    return next;
}

ReaddressProgress ReaddressSteps::Progress(Clock::time_point now) const
{
    ReaddressProgress progress;
    progress.awaited = m_sentCount;
    Clock::time_point last = now;
    for (const Entry& entry : m_changes) {
        progress.answered += entry.outcome == Outcome::Confirmed ? 1 : 0;
        if (entry.outcome == Outcome::Waiting)
            last = std::max(last, entry.deadline);
    }
    progress.secondsLeft = static_cast<int>(std::chrono::ceil<std::chrono::seconds>(last - now).count());
    return progress;
}

void ReaddressSteps::Tell(Event::Kind kind, std::size_t index)
{
    if (m_sink)
        m_sink(Event{kind, index});
}

void ReaddressSteps::Settle(std::size_t index, Outcome outcome)
{
    m_changes[index].outcome = outcome;
    --m_awaited;
    Tell(outcome == Outcome::Confirmed ? Event::Kind::Answered : Event::Kind::Away, index);
    if (m_awaited == 0)
        Tell(Event::Kind::Ended, index);
}

namespace {

// The engine's word on each change, as the command's events.
class ReaddressRelay : public SiteObserver {
public:
    explicit ReaddressRelay(const ReaddressEvents& events) : m_events(events) {}
    void ReaddressOutcome(std::size_t index, ReaddressSteps::Outcome outcome) override
    {
        using Outcome = ReaddressSteps::Outcome;
        if (outcome == Outcome::Confirmed) {
            if (m_events.answered)
                m_events.answered(index);
        } else if (outcome != Outcome::Away && m_events.sent) {
            m_events.sent(index, outcome != Outcome::SendFailed);
        }
    }

private:
    const ReaddressEvents& m_events;
};

} // namespace

ReaddressResult Readdress(Site& site, const ReaddressRequest& request, const ReaddressEvents& events)
{
    ReaddressResult result;
    protocol::DiscoverySession& session = site.Discovery();
    session.SetInterfaces(request.interfaces);
    result.failure = StartServers(session, false);
    if (!result.ok())
        return result;
    ReaddressRelay relay(events);
    site.AddObserver(&relay);
    site.BeginReaddress(SessionSender(session), request.confirmSeconds);
    // The cameras changed here are listed nowhere: each is known by its change.
    for (const AddressChange& change : request.changes)
        site.AddReaddress(0, {}, change, std::chrono::steady_clock::now());
    const ReaddressSteps& steps = *site.Readdressing();
    EngineWait wait;
    wait.done = [&steps] { return !steps.Waiting(); };
    if (events.progress)
        wait.beat = [&] { events.progress(steps.Progress(std::chrono::steady_clock::now())); };
    // Every answer counts: no duplicate rule hides one.
    wait.filter = protocol::DuplicateFilter{false, false};
    RunEngine(site, wait);
    if (events.progress)
        events.progress(steps.Progress(std::chrono::steady_clock::now()));
    result.cameras.resize(steps.Size());
    for (std::size_t i = 0; i < steps.Size(); ++i) {
        result.cameras[i].sent = steps.OutcomeOf(i) != ReaddressSteps::Outcome::SendFailed;
        result.cameras[i].confirmed = steps.OutcomeOf(i) == ReaddressSteps::Outcome::Confirmed;
    }
    site.EndReaddress();
    site.RemoveObserver(&relay);
    return result;
}

} // namespace lynx::site
