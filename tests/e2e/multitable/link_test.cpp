// A room whose main process's link stops: it tells its script, tries again once a second, and
// either finds the link back or gives up after five attempts.
#include <signal.h>

#include "MultiTableTest.h"

using e2e::Clock;
using e2e::HostProcess;
using e2e::MultiTableTest;
using e2e::Seconds;

namespace {

class LinkTest : public MultiTableTest {
protected:
    void SetUp() override {
        MultiTableTest::SetUp();
        writeMainScript(
            "if M then say('room', tostring(M:createSubProcess({uId = '5', "
            "roomId = '6'}))) end");
        _main = &startGame();
        _params = waitForRoomReady(*_main, "5");
        ASSERT_TRUE(_params) << _main->console();
        ASSERT_TRUE(waitForLine(*_main, "room5", "got msgType=12")) << _main->console();
    }

    void askMain(const std::string& lua, const std::string& answer) {
        ASSERT_TRUE(command(*_main, lua));
        ASSERT_TRUE(waitForLine(*_main, "main", answer)) << lua << "\n" << _main->console();
    }
    std::vector<std::string> roomCallbacks() const {
        std::vector<std::string> result;
        for (const std::string& line : linesOf(*_main, "room5")) {
            if (line.compare(0, 4, "got ") == 0) {
                result.push_back(line);
            }
        }
        return result;
    }

    HostProcess* _main = nullptr;
    std::optional<std::string> _params;
};

TEST_F(LinkTest, ARoomFindsTheLinkBackWhenTheMainRestartsItWithinTheRetries) {
    ASSERT_NO_FATAL_FAILURE(askMain("say('stopped', tostring(M:stopTcp()))", "stopped true"));
    ASSERT_TRUE(waitForLine(*_main, "room5", "got msgType=13", Seconds(8))) << _main->console();
    struct timespec pause = {2, 0};
    nanosleep(&pause, nullptr);
    ASSERT_NO_FATAL_FAILURE(askMain("say('restarted', tostring(M:startTcp('127.0.0.1', " +
                                        std::to_string(_port) + ", 8388608)))",
                                    "restarted true"));
    // A start while the link runs is refused and leaves it running.
    ASSERT_NO_FATAL_FAILURE(askMain(
        "say('again', tostring(M:startTcp('127.0.0.1', " + std::to_string(_port) + ", 8388608)))",
        "again false"));
    ASSERT_TRUE(e2e::waitUntil(
        [&] { return e2e::countOf(linesOf(*_main, "main"), "got msgType=12 " + *_params) == 2; },
        Seconds(10)))
        << _main->console();
    EXPECT_EQ(roomCallbacks(),
              (std::vector<std::string>{"got msgType=12", "got msgType=13", "got msgType=12"}))
        << _main->console();
    // The room is reachable again under its uid.
    ASSERT_NO_FATAL_FAILURE(
        askMain("say('sent', tostring(M:sendMsgByUid(5, 'back', 4)))", "sent true"));
    EXPECT_TRUE(waitForLine(*_main, "main", "got msgType=10 length=4 msg=\"back\" uId=5"))
        << _main->console();
}

TEST_F(LinkTest, ARoomNoticesAMainThatFallsSilentAndFindsItAgainWhenItWakes) {
    ASSERT_EQ(::kill(_main->pid(), SIGSTOP), 0);
    Clock::time_point stopped = Clock::now();
    bool lost = waitForLine(*_main, "room5", "got msgType=13", Seconds(12));
    double waited = Seconds(Clock::now() - stopped).count();
    ASSERT_EQ(::kill(_main->pid(), SIGCONT), 0);
    ASSERT_TRUE(lost) << _main->console();
    // Heartbeats go unanswered for five seconds before the room gives the link up.
    EXPECT_GT(waited, 4.5);
    EXPECT_LT(waited, 9.0);
    // Awake, the main process hears the room's hello again, and the room is reachable.
    ASSERT_TRUE(e2e::waitUntil(
        [&] { return e2e::countOf(linesOf(*_main, "main"), "got msgType=12 " + *_params) >= 2; },
        Seconds(15)))
        << _main->console();
    ASSERT_NO_FATAL_FAILURE(
        askMain("say('sent', tostring(M:sendMsgByUid(5, 'awake', 5)))", "sent true"));
    EXPECT_TRUE(waitForLine(*_main, "main", "got msgType=10 length=5 msg=\"awake\" uId=5"))
        << _main->console();
    EXPECT_EQ(roomCallbacks().back(), "got msgType=10 length=5 msg=\"awake\" uId=0");
    EXPECT_EQ(e2e::countOf(roomCallbacks(), "got msgType=11 uId=0"), 0);
}

TEST_F(LinkTest, ARoomGivesUpAfterFiveAttemptsWhenTheMainDoesNotComeBack) {
    ASSERT_NO_FATAL_FAILURE(askMain("say('stopped', tostring(M:stopTcp()))", "stopped true"));
    ASSERT_TRUE(waitForLine(*_main, "room5", "got msgType=13", Seconds(8))) << _main->console();
    Clock::time_point lost = Clock::now();
    ASSERT_TRUE(waitForLine(*_main, "room5", "got msgType=11 uId=0", Seconds(12)))
        << _main->console();
    // Five attempts one second apart, the report on the tick after the fifth.
    double waited = Seconds(Clock::now() - lost).count();
    EXPECT_GT(waited, 4.0);
    EXPECT_LT(waited, 8.5);
    struct timespec pause = {2, 0};
    nanosleep(&pause, nullptr);
    EXPECT_EQ(roomCallbacks(), (std::vector<std::string>{"got msgType=12", "got msgType=13",
                                                         "got msgType=11 uId=0"}))
        << _main->console();
    // The room goes on running without a link, and knows that nothing can be sent.
    ASSERT_NO_FATAL_FAILURE(askMain("say('main alive')", "main alive"));
    platform::WindowId room = waitForRoomWindow(6);
    ASSERT_TRUE(command(room, "say('alone', tostring(S:sendMsgToMain('x', 1)))"));
    EXPECT_TRUE(waitForLine(*_main, "room5", "alone false")) << _main->console();
}

}  // namespace
