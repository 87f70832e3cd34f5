// The one loop of a front end without an event loop (lynx-cli), for every
// command it runs: the engine's wake waited on until the engine's next tick
// (or the command's deadline, or its next progress beat), what arrived taken
// in slices, then the tick. The command keeps no flow of its own: it starts
// one on the engine and says when it is done waiting.
#pragma once

#include "site/Site.h"

#include <chrono>
#include <functional>

namespace lynx::site {

// How often a command tells its progress, at most.
inline constexpr std::chrono::milliseconds kProgressInterval{250};

struct EngineWait {
    using Clock = std::chrono::steady_clock;
    Clock::time_point deadline = Clock::time_point::max();
    // Asked after every turn: true ends the wait.
    std::function<bool()> done;
    // Called at the first turn and then every beatEvery (a progress line).
    std::function<void()> beat;
    std::chrono::milliseconds beatEvery = kProgressInterval;
    // The engine looked at again this often at least, whatever it says:
    // what is waited for may lie outside the inbox (downloads in flight).
    std::chrono::milliseconds atMost{60000};
    // Readable: the user stopped the command (-1: nothing stops it).
    int stopFd = -1;
    // The duplicate boxes for the reports listed meanwhile.
    protocol::DuplicateFilter filter;
};

enum class EngineEnd { Done, Deadline, Stopped };

// Runs the engine until the wait is over. A burst is taken in slices, so
// that a flood does not keep the deadline, the stop or the ticks unseen.
EngineEnd RunEngine(Site& site, const EngineWait& wait);

// Whole seconds from now to deadline, rounded up; 0 once it has passed.
int SecondsLeft(std::chrono::steady_clock::time_point deadline);

} // namespace lynx::site
