/*
 * Tests the scheduler's per-frame callbacks and timers, first on its own and then through the
 * Director's main loop. Callbacks append names to a shared list, and each test calls update() by
 * hand with a chosen time step, so order and timing are exact and need no real waiting. A
 * parameterised test covers changes made to the scheduler from inside a running callback,
 * comparing the calls of two successive updates.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/CCDirector.h"
#include "base/CCScheduler.h"

using cocos2d::Director;
using cocos2d::Scheduler;

namespace {

class SchedulerTest : public ::testing::Test {
public:
    // Schedules a callback that appends name to calls.
    void add(int* target, const std::string& name, int priority, bool paused = false) {
        // The name is captured by copy, as the callback runs long after add() has returned.
        scheduler.schedulePerFrame([this, name](float) { calls.push_back(name); }, target, priority,
                                   paused);
    }

    Scheduler scheduler;
    std::vector<std::string> calls;
    // Only the addresses matter: they serve as the keys by which the scheduler knows its targets.
    int a = 0, b = 0, c = 0;
};

}  // namespace

TEST_F(SchedulerTest, CallsInPriorityOrderThenSchedulingOrder) {
    add(&a, "a", 5);
    add(&b, "b", -1);
    add(&c, "c", 5);
    scheduler.update(0.1f);
    // Priority -1 comes before 5, and the two targets with priority 5 keep the order in which they
    // were added.
    EXPECT_EQ(calls, (std::vector<std::string>{"b", "a", "c"}));
}

TEST_F(SchedulerTest, SchedulingTwiceKeepsOneEntry) {
    add(&a, "a", 0);
    add(&a, "a2", 0);
    scheduler.update(0.1f);
    // A second call with the same target and priority changes nothing, so the first callback stays
    // and "a2" is not called.
    EXPECT_EQ(calls, (std::vector<std::string>{"a"}));
    scheduler.unscheduleUpdate(&a);
    // Removing a target that is no longer scheduled has no effect.
    scheduler.unscheduleUpdate(&a);
    EXPECT_FALSE(scheduler.isScheduled(&a));
    scheduler.update(0.1f);
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(SchedulerTest, AnotherPriorityMovesTheTarget) {
    add(&a, "a", 0);
    add(&b, "b", 1);
    add(&a, "a2", 2);
    scheduler.update(0.1f);
    // With a different priority the old entry is replaced, callback included: "a" is gone, and
    // "a2" at priority 2 now runs after "b" at 1.
    EXPECT_EQ(calls, (std::vector<std::string>{"b", "a2"}));
}

TEST_F(SchedulerTest, PassesDtScaledByTheTimeScale) {
    float seen = 0.0f;
    scheduler.schedulePerFrame([&](float dt) { seen = dt; }, &a, 0, false);
    scheduler.setTimeScale(2.0f);
    scheduler.update(0.25f);
    // 0.25 x 2 = 0.5.
    EXPECT_FLOAT_EQ(seen, 0.5f);
}

TEST_F(SchedulerTest, PausedTargetIsSkippedUntilResumed) {
    add(&a, "a", 0, true);
    scheduler.update(0.1f);
    EXPECT_TRUE(calls.empty());
    // A paused target remains scheduled, so resuming is enough and it need not be added again.
    EXPECT_TRUE(scheduler.isTargetPaused(&a));
    scheduler.resumeTarget(&a);
    scheduler.update(0.1f);
    EXPECT_EQ(calls, (std::vector<std::string>{"a"}));
}

// What a callback does to the scheduler during update(), and the calls of two updates.
struct ReentryCase {
    const char* name;
    // The table of cases is built before any fixture exists, so the action receives the fixture,
    // the scheduler and the targets as arguments instead of capturing them.
    std::function<void(SchedulerTest*, Scheduler&, int* a, int* b, int* c)> action;
    std::vector<std::string> firstUpdate;
    std::vector<std::string> secondUpdate;
};

// gtest finds this function by its name and prints the case name in messages instead of the raw
// bytes of the struct.
void PrintTo(const ReentryCase& c, std::ostream* os) {
    *os << c.name;
}

class SchedulerReentryTest : public SchedulerTest,
                             public ::testing::WithParamInterface<ReentryCase> {};

TEST_P(SchedulerReentryTest, ChangesFromACallbackAreSafe) {
    const ReentryCase& param = GetParam();
    add(&a, "a", 0);
    scheduler.schedulePerFrame(
        [&](float) {
            // Recorded before the action, so "b" appears even when the action removes b itself.
            // While b stays scheduled, the action also runs in the second update and must cope
            // with being repeated.
            calls.push_back("b");
            param.action(this, scheduler, &a, &b, &c);
        },
        &b, 1, false);
    add(&c, "c", 2);
    scheduler.update(0.1f);
    EXPECT_EQ(calls, param.firstUpdate);
    calls.clear();
    scheduler.update(0.1f);
    EXPECT_EQ(calls, param.secondUpdate);
}

// With priorities 0, 1 and 2 the undisturbed order is a, b, c, and the action runs in the middle.
// Removing c takes effect in the same update, giving a, b; removing a, which has already run,
// shows only in the second one, giving b, c.
INSTANTIATE_TEST_SUITE_P(
    Cases, SchedulerReentryTest,
    ::testing::Values(
        ReentryCase{"UnscheduleSelf",
                    [](SchedulerTest*, Scheduler& s, int*, int* b, int*) { s.unscheduleUpdate(b); },
                    {"a", "b", "c"},
                    {"a", "c"}},
        ReentryCase{"UnscheduleLater",
                    [](SchedulerTest*, Scheduler& s, int*, int*, int* c) { s.unscheduleUpdate(c); },
                    {"a", "b"},
                    {"a", "b"}},
        ReentryCase{"UnscheduleEarlier",
                    [](SchedulerTest*, Scheduler& s, int* a, int*, int*) { s.unscheduleUpdate(a); },
                    {"a", "b", "c"},
                    {"b", "c"}},
        ReentryCase{"UnscheduleAll",
                    [](SchedulerTest*, Scheduler& s, int*, int*, int*) { s.unscheduleAll(); },
                    {"a", "b"},
                    {}},
        ReentryCase{"ScheduleNewTargetRunsFromTheNextUpdate",
                    [](SchedulerTest* t, Scheduler& s, int*, int*, int*) {
                        // Static, so that the address used as the key stays valid after the action
                        // returns.
                        static int d = 0;
                        // The action runs in both updates, but d is to be scheduled only once.
                        if (!s.isScheduled(&d)) {
                            // Priority -5 puts d ahead of a, yet it is absent from the first
                            // update and leads the second.
                            s.schedulePerFrame([t](float) { t->calls.push_back("d"); }, &d, -5,
                                               false);
                        }
                    },
                    {"a", "b", "c"},
                    {"d", "a", "b", "c"}}),
    [](const ::testing::TestParamInfo<ReentryCase>& info) { return info.param.name; });

TEST(DirectorSchedulerTest, FramesUpdateTheSchedulerOnlyWhileAnimating) {
    Director* director = Director::getInstance();
    int target = 0;
    std::vector<float> dts;
    director->getScheduler()->schedulePerFrame([&](float dt) { dts.push_back(dt); }, &target, 0,
                                               false);
    director->startAnimation();
    director->mainLoop();
    // The frame run while stopped must not reach the callback, so three frames give only two
    // entries in dts.
    director->stopAnimation();
    EXPECT_FALSE(director->isAnimationRunning());
    director->mainLoop();
    director->startAnimation();
    director->mainLoop();
    // The Director outlives this test, while the callback refers to local variables, so it has to
    // be removed before they go.
    director->getScheduler()->unscheduleUpdate(&target);
    ASSERT_EQ(dts.size(), 2u);
    // The frame after a restart does not count the pause.
    EXPECT_EQ(dts[1], 0.0f);
}

TEST(DirectorSchedulerTest, AnimationIntervalIgnoresValuesNotAboveZero) {
    Director* director = Director::getInstance();
    director->setAnimationInterval(1.0f / 30);
    // Neither 0 nor a negative value replaces the interval, so 1/30 remains.
    director->setAnimationInterval(0.0f);
    director->setAnimationInterval(-1.0f);
    EXPECT_FLOAT_EQ(director->getAnimationInterval(), 1.0f / 30);
}

TEST_F(SchedulerTest, TimerFiresOnceItsIntervalHasPassed) {
    std::vector<float> elapsed;
    unsigned int id =
        scheduler.scheduleTimer([&](float dt) { elapsed.push_back(dt); }, 1.0f, false);
    EXPECT_NE(id, 0u);
    // Ten steps of 0.25 make 2.5 seconds, so the timer fires after the fourth and the eighth step.
    // It is given the time since its last firing, 1.0, and not the step of 0.25.
    for (int i = 0; i < 10; ++i) {
        scheduler.update(0.25f);
    }
    ASSERT_EQ(elapsed.size(), 2u);
    EXPECT_FLOAT_EQ(elapsed[0], 1.0f);
    scheduler.unscheduleTimer(id);
    scheduler.unscheduleTimer(id);
    EXPECT_FALSE(scheduler.isTimerScheduled(id));
    // Five seconds would be enough to fire the timer again if it were still scheduled.
    scheduler.update(5.0f);
    EXPECT_EQ(elapsed.size(), 2u);
}

TEST_F(SchedulerTest, TimersRunAfterPerFrameUpdatesAndMayUnscheduleThemselves) {
    // Declared before the lambda, which reads it by reference; the value is assigned before the
    // first update runs the callback.
    unsigned int id = 0;
    id = scheduler.scheduleTimer(
        [&](float) {
            calls.push_back("timer");
            scheduler.unscheduleTimer(id);
            // Scheduled from a callback: waits for the next update.
            scheduler.scheduleTimer([&](float) { calls.push_back("new timer"); }, 0.0f, false);
        },
        0.0f, false);
    unsigned int pausedId =
        scheduler.scheduleTimer([&](float) { calls.push_back("paused"); }, 0.0f, true);
    add(&a, "a", 0);
    scheduler.update(0.1f);
    scheduler.update(0.1f);
    // The first update gives "a" and "timer", which then removes itself; the second gives "a" and
    // "new timer". An interval of 0 fires on every update.
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "timer", "a", "new timer"}));
    EXPECT_TRUE(scheduler.isTimerScheduled(pausedId));
}
