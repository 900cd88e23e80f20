#include "platform/foundation/runloop/RunLoop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace {

using QZ::Platform::RunLoop;

TEST(RunLoopTest, PostedCallsRunBeforeTheTickInOrder) {
    RunLoop loop;
    std::vector<std::string> steps;
    loop.ScheduleTick([&] { steps.push_back("tick"); }, 0);
    loop.Post([&] { steps.push_back("first"); });
    loop.Post([&] { steps.push_back("second"); });
    loop.RunOnce(0);
    loop.RunOnce(0);
    EXPECT_EQ(steps, (std::vector<std::string>{"first", "second", "tick", "tick"}));
    loop.CancelTick();
    loop.RunOnce(0);
    EXPECT_EQ(steps.size(), 4u);
}

TEST(RunLoopTest, StopEndsRunWithItsCode) {
    RunLoop loop;
    int ticks = 0;
    loop.ScheduleTick(
        [&] {
            if (++ticks == 3) loop.Stop(7);
        },
        0);
    EXPECT_EQ(loop.Run(), 7);
    EXPECT_EQ(ticks, 3);
}

TEST(RunLoopTest, TimerWaitsItsInterval) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kInterval = std::chrono::milliseconds(50);
    RunLoop loop;
    int ticks = 0;
    Clock::time_point tickedAt;
    // Times are taken from before the scheduling, so a test thread held up anywhere (a loaded
    // machine) can make the tick late but never make it look early.
    const auto scheduled = Clock::now();
    loop.ScheduleTick(
        [&] {
            if (++ticks == 1) tickedAt = Clock::now();
        },
        0.05);
    loop.RunOnce(0);
    if (Clock::now() - scheduled < kInterval) {
        EXPECT_EQ(ticks, 0) << "no tick before its interval";
    }
    while (ticks == 0 && Clock::now() - scheduled < std::chrono::seconds(5)) loop.RunOnce(-1);
    EXPECT_EQ(ticks, 1);
    EXPECT_GE(tickedAt - scheduled, kInterval) << "the first tick comes one interval after scheduling";
}

TEST(RunLoopTest, WatchedDescriptorsAndCallsFromOtherThreads) {
    RunLoop loop;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string read_;
    loop.Watch(fds[0], [&] {
        char c = 0;
        if (read(fds[0], &c, 1) == 1) read_ += c;
        if (c == '!') loop.Stop(0);
    });
    bool performed = false;
    std::thread other([&] {
        loop.PerformAndWait([&] { performed = true; });
        // Runs after the call above has returned on the loop's thread.
        [[maybe_unused]] ssize_t n = write(fds[1], "ok!", 3);
    });
    EXPECT_EQ(loop.Run(), 0);
    other.join();
    EXPECT_TRUE(performed);
    EXPECT_EQ(read_, "ok!");
    loop.Unwatch(fds[0]);
    close(fds[0]);
    close(fds[1]);
}

}  // namespace

namespace {

TEST(RunLoopTimerTest, AdvanceFiresDueTimersInDeadlineOrder) {
    RunLoop loop;
    loop.UseVirtualClock(1000.0);
    std::vector<std::string> fired;
    loop.AddTimer(1.0 / 6, true, [&] { fired.push_back("tick@" + std::to_string(std::lround((loop.GetClock().Now() - 1000) * 1000))); });
    loop.AddTimer(0.15, false, [&] { fired.push_back("once@" + std::to_string(std::lround((loop.GetClock().Now() - 1000) * 1000))); });
    loop.Advance(1.0);
    EXPECT_EQ(fired, (std::vector<std::string>{"once@150", "tick@167", "tick@333", "tick@500", "tick@667", "tick@833",
                                               "tick@1000"}));
    EXPECT_DOUBLE_EQ(loop.GetClock().Now(), 1001.0);
    EXPECT_EQ(loop.TimerCount(), 1u);
}

TEST(RunLoopTimerTest, CancelsFromItsOwnCallbackAndByOwner) {
    RunLoop loop;
    loop.UseVirtualClock(0);
    int fires = 0;
    RunLoop::TimerId self = 0;
    self = loop.AddTimer(0.1, true, [&] {
        if (++fires == 2) loop.CancelTimer(self);
    });
    int owned = 0;
    const int owner = 0;
    loop.AddTimer(0.05, true, [&] { ++owned; }, &owner);
    loop.PerformAfter(0.3, [&] { ++owned; }, &owner);
    // A timer made inside a callback fires within the same advance when it falls due there.
    loop.PerformAfter(0.2, [&] { loop.PerformAfter(0.08, [&] { loop.CancelTimers(&owner); }); });
    loop.Advance(1.0);
    EXPECT_EQ(fires, 2);
    EXPECT_FALSE(loop.IsTimerValid(self));
    EXPECT_EQ(owned, 5);  // 0.05 .. 0.25; the cancel at 0.28 drops the repeat and the delayed call
    EXPECT_EQ(loop.TimerCount(), 0u);
}

TEST(RunLoopTimerTest, LateRealTimerFiresOnceAndKeepsItsPhase) {
    RunLoop loop;
    int fires = 0;
    const RunLoop::TimerId id = loop.AddTimer(0.01, true, [&] { ++fires; });
    std::this_thread::sleep_for(std::chrono::milliseconds(55));
    const auto before = std::chrono::steady_clock::now();
    loop.RunOnce(0);
    EXPECT_EQ(fires, 1);
    const double left = loop.TimeUntilFire(id);
    // The next deadline lies after the run; a pause of the test thread since then may pass it.
    const double sinceRun = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    EXPECT_GT(left + sinceRun, 0);
    EXPECT_LE(left, 0.01);
    // A zero-delay call runs on the next turn, not inside the call that made it.
    bool ran = false;
    loop.PerformAfter(0, [&] { ran = true; });
    EXPECT_FALSE(ran);
    loop.RunOnce(0);
    EXPECT_TRUE(ran);
}

TEST(RunLoopTimerTest, VirtualClockWaitsForAdvanceButRunUntilKeepsRealTime) {
    RunLoop loop;
    loop.UseVirtualClock(50);
    bool fired = false;
    loop.PerformAfter(5, [&] { fired = true; });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(loop.RunUntil([&] { return fired; }, 0.05));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    bool posted = false;
    std::thread other([&] { loop.Post([&] { posted = true; }); });
    EXPECT_TRUE(loop.RunUntil([&] { return posted; }, 5));
    other.join();
    loop.Advance(5);
    EXPECT_TRUE(fired);
}

}  // namespace
