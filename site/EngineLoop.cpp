#include "site/EngineLoop.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

namespace lynx::site {

namespace {

using Clock = EngineWait::Clock;

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool Readable(int fd)
{
    if (fd < 0)
        return false;
    pollfd one{fd, POLLIN, 0};
    return ::poll(&one, 1, 0) > 0 && (one.revents & (POLLIN | POLLHUP | POLLERR));
}

// Waits until a datagram waits, the stop descriptor is readable or the time
// is up; false when stopped.
bool WaitForWake(protocol::DatagramInbox& inbox, int stopFd, std::chrono::milliseconds wait)
{
    if (inbox.WakeFd() < 0) {
        // An inbox that wakes no descriptor: its condition, the stop looked
        // at every 100 ms.
        if (stopFd >= 0)
            wait = std::min(wait, std::chrono::milliseconds(100));
        inbox.WaitUntil(Clock::now() + wait);
        return !Readable(stopFd);
    }
    pollfd waits[2] = {{inbox.WakeFd(), POLLIN, 0}, {stopFd, POLLIN, 0}};
    const int ready = ::poll(waits, stopFd >= 0 ? 2 : 1, static_cast<int>(wait.count()));
    if (ready < 0 && errno != EINTR)
        return true;
    if (Readable(stopFd))
        return false;
    inbox.ClearWake();
    return true;
}

} // namespace

int SecondsLeft(Clock::time_point deadline)
{
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero())
        return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::seconds>(left).count());
}

EngineEnd RunEngine(Site& site, const EngineWait& wait)
{
    protocol::DatagramInbox& inbox = site.Discovery().Inbox();
    Clock::time_point nextBeat = Clock::now();
    bool more = false;  // datagrams still wait: no waiting before the next slice
    for (;;) {
        Clock::time_point now = Clock::now();
        site.Tick(now);
        if (wait.beat && now >= nextBeat) {
            wait.beat();
            nextBeat = now + wait.beatEvery;
        }
        if (wait.done && wait.done())
            return EngineEnd::Done;
        if (now >= wait.deadline)
            return EngineEnd::Deadline;
        Clock::time_point until = std::min(wait.deadline, now + wait.atMost);
        if (const auto tick = site.NextTick(now))
            until = std::min(until, now + *tick);
        if (wait.beat)
            until = std::min(until, nextBeat);
        const auto left = more ? std::chrono::milliseconds(0)
                               : std::clamp(std::chrono::ceil<std::chrono::milliseconds>(until - now),
                                            std::chrono::milliseconds(0), std::chrono::milliseconds(60000));
        if (!WaitForWake(inbox, wait.stopFd, left))
            return EngineEnd::Stopped;
        // A slice, then the tick again: what arrived may have ended the wait.
        more = site.Drain(wait.filter, std::chrono::milliseconds(20), NowMs());
    }
}

} // namespace lynx::site
