// The pacing shared by every worker: the stop test before each step, the pause after it.

#include "board/Worker.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Runs RunWorker on a thread of its own with a lambda as the step, and judges the loop by what
// that lambda recorded. Where steps are expected, the lambda sets the stop flag itself, so the
// loop ends at a known step. The plain locals it fills need no lock because they are read only
// after join().
TEST(WorkerPause, IsTheStepPauseRoundedUpToWholeMilliseconds) {
    struct Case {
        bool ok;
        std::chrono::microseconds raw;
    };
    for (const Case& c : {Case{true, WORKER_PAUSE_OK}, Case{false, WORKER_PAUSE_FAILED}}) {
        SCOPED_TRACE(c.ok ? "after success" : "after failure");
        const auto pause = WorkerPause(c.ok);
        EXPECT_EQ(pause, 1ms);
        EXPECT_GE(pause, c.raw);
        EXPECT_EQ(pause % 1ms, 0ns);
    }
}

TEST(RunWorker, StopSetBeforeTheFirstStepRunsNoStep) {
    std::atomic<bool> stop{true};
    int steps = 0;
    std::thread worker([&] { RunWorker(stop, [&] { return ++steps, true; }); });
    worker.join();
    EXPECT_EQ(steps, 0);
}

// The fifth step sets the flag, so a loop that tested it late would count 6.
TEST(RunWorker, StopIsTestedBeforeEveryStep) {
    constexpr int STEPS = 5;
    std::atomic<bool> stop{false};
    int steps = 0;
    std::thread worker([&] {
        RunWorker(stop, [&] {
            if (++steps == STEPS) {
                stop.store(true);
            }
            return steps % 2 == 0; // both pauses in turn
        });
    });
    worker.join();
    EXPECT_EQ(steps, STEPS);
}

TEST(RunWorker, PausesAtLeastOneMillisecondAfterEitherResult) {
    constexpr int STEPS = 8;
    std::atomic<bool> stop{false};
    std::vector<Clock::time_point> starts, ends;
    std::thread worker([&] {
        RunWorker(stop, [&] {
            starts.push_back(Clock::now());
            const bool ok = starts.size() % 2 == 0;
            if (starts.size() == STEPS) {
                stop.store(true);
            }
            // Taken last in the step, so the gap to the next start holds the whole pause.
            ends.push_back(Clock::now());
            return ok;
        });
    });
    worker.join();
    ASSERT_EQ(starts.size(), static_cast<std::size_t>(STEPS));
    // Eight steps leave seven gaps; the first step has no pause before it.
    for (std::size_t i = 1; i < starts.size(); ++i) {
        EXPECT_GE(starts[i] - ends[i - 1], 1ms) << "before step " << i;
    }
}

TEST(RunWorker, RunsWithTheTimerSlackLowered) {
    std::atomic<bool> stop{false};
    // prctl also returns -1 on failure, so neither a failed call nor a skipped step can pass. The
    // slack belongs to the calling thread, hence the read inside the step.
    long slack = -1;
    std::thread worker([&] {
        RunWorker(stop, [&] {
            slack = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
            stop.store(true);
            return true;
        });
    });
    worker.join();
    EXPECT_EQ(slack, static_cast<long>(WORKER_TIMER_SLACK_NS));
}

} // namespace
