#include "platform/foundation/runloop/RunLoop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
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
