// The batch's wait for its cameras' reports, below any front end: it runs
// from the end of the sends, is part of the run's deadlines and ticks, and at
// its end a camera that never reported ends unreported, once, so that the
// batch completes. Driven by the batch's clock and scripted datagrams.
#include "upgrade/UpgradeRun.h"


#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include <chrono>
#include <map>
#include <string>
#include <vector>

using lynx::upgrade::BatchDevice;
using lynx::upgrade::UgState;
using lynx::upgrade::UpgradeBatch;
using lynx::upgrade::UpgradeRun;
using namespace std::chrono_literals;

namespace {

class Statuses : public lynx::upgrade::UpgradeView {
public:
    void SetStatus(int device, UgState state) override { (*states)[device] = state; }
    void SetSummaryText(const std::string& text) override { *summary = text; }
    void SetUpgrading(bool) override {}
    void AnnounceComplete() override { ++*completions; }

    std::map<int, UgState>* states = nullptr;
    std::string* summary = nullptr;
    int* completions = nullptr;
};

PacketHeader Header(uint16_t command, uint16_t result = 0, uint32_t tag = 0)
{
    PacketHeader header{};
    header.command = command;
    header.bodyMarker = '$';
    header.result = result;
    header.tag = tag;
    return header;
}

// What happens to the batch once its last request has gone out.
enum class Then {
    Nothing,            // the cameras stay silent
    AllReport,          // every camera reports success before the wait is over
    NewBatch,           // a new batch is sent before the old wait is over
    NewBatchCancelled,  // a new batch is prepared and its confirmation refused
};

struct WaitCase {
    const char* what;
    int parallel;
    Then then;
    std::vector<UgState> expected;  // each camera's end, by device 1..
    int completions;
    bool waitLeft;  // a wait is still under way at the end
};

void PrintTo(const WaitCase& c, std::ostream* out)
{
    *out << c.what;
}

class ReportWait : public ::testing::TestWithParam<WaitCase> {
protected:
    ReportWait()
    {
        auto view = std::make_unique<Statuses>();
        view->states = &states;
        view->summary = &summary;
        view->completions = &completions;
        run = std::make_unique<UpgradeRun>(std::move(view), UpgradeRun::FrontEnd{});
        run->SetReportWait(60s);
        UpgradeBatch& batch = run->Batch();
        batch.SetClock([this] { return now; });
        // Every notice believed, and no download followed: the bookkeeping alone.
        batch.SetDownloadWitness({});
        batch.SetDownloadAccount({});
        hooks.publishFile = [](const std::string&, const std::string&) {};
        hooks.httpPort = [] { return 9000; };
        hooks.startClient = [](const std::string&, uint16_t& handle) { return handle = 1, true; };
        hooks.clientFailed = [] {};
        hooks.localAddress = [](const std::string&) { return std::string("10.0.0.100"); };
        hooks.sendUpdate = [](const std::string&, const std::string&, uint16_t, const std::string&, uint32_t) {
            return true;
        };
    }

    // Two cameras asked; the clock moved on from tick to tick as the run asks,
    // until the last request has gone out.
    void SendBatch(int parallel)
    {
        UpgradeBatch& batch = run->Batch();
        batch.SetParallel(parallel);
        ASSERT_EQ(batch.Prepare({{1, "10.0.0.1", "CAM-1"}, {2, "10.0.0.2", "CAM-2"}}), 2);
        batch.Confirm("/fw/cam.zip", hooks);
        while (batch.Sending())
            TickAt(*run->NextDeadline(now));
        // The sends' end is seen by the tick that follows them at the latest.
        run->Tick(now);
    }
    void TickAt(UpgradeBatch::TimePoint at)
    {
        now = std::max(now, at);
        run->Tick(now);
    }
    // Ticks as the run asks until the time given, or until nothing waits.
    void TickUntil(UpgradeBatch::TimePoint end)
    {
        while (const auto next = run->NextDeadline(now)) {
            if (*next > end)
                break;
            TickAt(*next);
        }
        now = std::max(now, end);
    }
    void Notify(const std::string& deviceId, int status)
    {
        run->Batch().OnDatagram(Header(0x712),
                                R"({"deviceId":")" + deviceId + R"(","status":)" + std::to_string(status) + "}");
    }

    std::map<int, UgState> states;
    std::string summary;
    int completions = 0;
    std::unique_ptr<UpgradeRun> run;
    lynx::upgrade::UpgradeSendHooks hooks;
    UpgradeBatch::TimePoint now{std::chrono::hours(1)};
};

} // namespace

TEST_P(ReportWait, RunsFromTheLastRequestAndEndsTheCamerasThatNeverReported)
{
    const WaitCase& c = GetParam();
    SendBatch(c.parallel);
    ASSERT_TRUE(run->ReportWaitEnds().has_value()) << "the wait begins once the last request has gone out";
    const UpgradeBatch::TimePoint sendsEnded = now;
    EXPECT_EQ(*run->ReportWaitEnds(), sendsEnded + 60s);
    // The run asks for its ticks no later than the wait's end.
    ASSERT_TRUE(run->NextDeadline(now).has_value());
    EXPECT_LE(*run->NextDeadline(now), *run->ReportWaitEnds());

    // One camera accepts and goes silent; the other never answers at all.
    run->Batch().OnDatagram(Header(0x711, 0x4F4B, run->Batch().FirstJobId()), "");
    TickUntil(sendsEnded + 30s);
    EXPECT_EQ(states[1], UgState::Upgrading) << "nothing ends before the wait is over";
    EXPECT_EQ(completions, 0);

    switch (c.then) {
    case Then::Nothing:
        break;
    case Then::AllReport:
        Notify("CAM-1", 0);
        Notify("CAM-2", 0);
        run->Tick(now);
        EXPECT_FALSE(run->ReportWaitEnds()) << "no camera is left to wait for";
        break;
    case Then::NewBatch:
        SendBatch(c.parallel);
        ASSERT_TRUE(run->ReportWaitEnds());
        EXPECT_EQ(*run->ReportWaitEnds(), now + 60s) << "the new batch waits from its own last request";
        break;
    case Then::NewBatchCancelled:
        ASSERT_EQ(run->Batch().Prepare({{1, "10.0.0.1", "CAM-1"}, {2, "10.0.0.2", "CAM-2"}}), 2);
        run->Batch().Cancel();
        run->Tick(now);
        EXPECT_FALSE(run->ReportWaitEnds()) << "the old batch's wait went with it";
        break;
    }
    // Well past the first wait's end.
    TickUntil(sendsEnded + 61s);
    std::vector<UgState> ended;
    for (int device = 1; device <= 2; ++device)
        ended.push_back(states[device]);
    EXPECT_EQ(ended, c.expected);
    EXPECT_EQ(completions, c.completions);
    EXPECT_EQ(run->ReportWaitEnds().has_value(), c.waitLeft);
    if (c.then == Then::Nothing) {
        EXPECT_EQ(summary, "总共:2    完成:2    成功:0    失败：2");
        EXPECT_TRUE(run->Batch().Settled());
        // A report after the end changes nothing, and the end is told once.
        Notify("CAM-1", 0);
        TickUntil(now + 120s);
        EXPECT_EQ(states[1], UgState::Unreported);
        EXPECT_EQ(completions, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Batch, ReportWait,
    ::testing::Values(
        WaitCase{"OneAtATimeSilentCamerasEndUnreportedAndTheBatchCompletes", 0, Then::Nothing,
                 {UgState::Unreported, UgState::Unreported}, 1, false},
        WaitCase{"InParallelTheSameEnd", 2, Then::Nothing, {UgState::Unreported, UgState::Unreported}, 1, false},
        WaitCase{"CamerasThatAllReportEndTheWait", 0, Then::AllReport, {UgState::Succeeded, UgState::Succeeded}, 1,
                 false},
        WaitCase{"ANewBatchEndsTheOldWaitAndKeepsItsOwn", 0, Then::NewBatch, {UgState::Sent, UgState::Sent}, 0,
                 true},
        WaitCase{"ACancelledNewBatchLeavesNoWait", 2, Then::NewBatchCancelled, {UgState::Cleared, UgState::Cleared},
                 0, false}),
    [](const ::testing::TestParamInfo<WaitCase>& info) { return std::string(info.param.what); });
