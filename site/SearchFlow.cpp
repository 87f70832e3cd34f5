#include "site/SearchFlow.h"

namespace lynx::site {

SearchResult Search(Site& site, const SearchRequest& request, const SearchProgressFn& progress)
{
    SearchResult result;
    protocol::DiscoverySession& session = site.Discovery();
    session.SetInterfaces(request.interfaces);
    session.Table().SetCapacity(request.capacity);
    result.failure = StartServers(session, request.serveUpdates);
    if (!result.ok())
        return result;
    const auto length = std::chrono::seconds(request.seconds);
    const auto start = Clock::now();
    if (!site.Search(length, start, request.keepTable)) {
        site.StopSearch();
        result.failure = Failure::NoCard;
        return result;
    }
    result.deadline = start + length;
    EngineWait wait;
    wait.done = [&site] { return !site.Searching(); };
    wait.filter = request.filter;
    if (progress)
        wait.beat = [&] { progress({site.Table().Size(), SecondsLeft(result.deadline)}); };
    RunEngine(site, wait);
    // The last word: the reports listed by the end.
    if (progress)
        progress({site.Table().Size(), 0});
    result.ended = Clock::now();
    result.rows = site.Table().Rows();
    result.dropped = site.Table().Dropped();
    return result;
}

} // namespace lynx::site
