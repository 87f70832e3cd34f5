// One search of the LAN on the engine, for a front end without an event loop:
// the servers started, the broadcast sent on the chosen cards, the reports
// listed for the seconds asked (the engine's search time-out), with progress
// told along the way.
#pragma once

#include "protocol/SearchTiming.h"
#include "site/EngineLoop.h"
#include "site/Failure.h"
#include "site/Site.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace lynx::site {

using Clock = std::chrono::steady_clock;

// The search's seconds: the window's default entry, and the most allowed.
using protocol::kDefaultSearchSeconds;
using protocol::kMaxSearchSeconds;

struct SearchRequest {
    int seconds = protocol::kDefaultSearchSeconds;
    protocol::InterfaceNames interfaces;  // empty: every card that can broadcast
    bool keepTable = false;               // add to the rows held instead of starting a new list
    protocol::DuplicateFilter filter;
    std::size_t capacity = protocol::DeviceTable::kDefaultCapacity;  // 0: no limit
    bool serveUpdates = false;            // the update port's server too, for an upgrade's replies
};

struct SearchProgress {
    std::size_t found = 0;  // rows listed so far
    int secondsLeft = 0;    // whole seconds, rounded up
};
using SearchProgressFn = std::function<void(const SearchProgress&)>;

struct SearchResult {
    Failure failure = Failure::None;  // NoCard, PortsTaken or NoReportPort: nothing was searched
    std::vector<protocol::DeviceRow> rows;
    std::uint64_t dropped = 0;        // reports not listed for the table's capacity
    Clock::time_point deadline{};     // when the search was to end
    Clock::time_point ended{};        // when it did
    bool ok() const { return failure == Failure::None; }
};

// Runs one search on the engine; progress, when given, hears of it at the
// start and every kProgressInterval until the end.
SearchResult Search(Site& site, const SearchRequest& request, const SearchProgressFn& progress = {});

} // namespace lynx::site
