// The main process's script held (a dialog, a long script) or busy with one room's backlog: the
// link answers the rooms itself, so none loses it, and no room waits behind another.
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "MultiTableTest.h"

using e2e::HostProcess;
using e2e::MultiTableTest;
using e2e::Seconds;

namespace {

using HeldLobbyTest = MultiTableTest;

// Forty seconds is longer than a room's idle limit and all its attempts together.
TEST_F(HeldLobbyTest, RoomsKeepTheirLinkThroughALongHoldAndAreHeardAfterIt) {
    writeMainScript(
        "if M then say('room', tostring(M:createSubProcess({uId = '5', "
        "roomId = '6'}))) end");
    HostProcess& main = startGame();
    ASSERT_TRUE(waitForRoomReady(main, "5")) << main.console();
    const platform::WindowId room = waitForRoomWindow(6);
    ASSERT_NE(room, 0u);
    // A room started just before the hold says its hello while the script is held.
    ASSERT_TRUE(command(main,
                        "say('held', tostring(M:createSubProcess({uId = '7', "
                        "roomId = '8'}))) os.execute('sleep 40') say('free')"));
    ASSERT_TRUE(waitForLine(main, "main", "held true")) << main.console();
    int stranger = e2e::connectLoopback(_port);
    ASSERT_GE(stranger, 0);
    const double strangerLived = e2e::untilClosedByPeer(stranger, Seconds(15)).count();
    close(stranger);
    ASSERT_TRUE(command(room, "S:sendMsgToMain('during', 6)"));
    ASSERT_NE(waitForRoomWindow(8), 0u);
    EXPECT_FALSE(waitForLine(main, "main", "free", Seconds(20))) << "the hold ended early";
    ASSERT_TRUE(waitForLine(main, "main", "free", Seconds(40))) << main.console();

    EXPECT_GT(strangerLived, 4.5);
    EXPECT_LT(strangerLived, 6.5);
    EXPECT_TRUE(waitForLine(main, "main", "got msgType=10 length=6 msg=\"during\" uId=5"))
        << main.console();
    EXPECT_TRUE(waitForRoomReady(main, "7")) << main.console();
    ASSERT_TRUE(command(main, "M:sendMsgByUid(5, 'after', 5)"));
    EXPECT_TRUE(waitForLine(main, "main", "got msgType=10 length=5 msg=\"after\" uId=5"))
        << main.console();
    for (const char* who : {"room5", "room7"}) {
        EXPECT_EQ(e2e::countOf(linesOf(main, who), "got msgType=13"), 0) << who;
        EXPECT_EQ(e2e::countOf(linesOf(main, who), "got msgType=11 uId=0"), 0) << who;
    }
}

// The script hears one message a frame, each time from the next room that has one: a room's
// answer waits for a few frames, not behind the thousands another room queued first.
TEST_F(HeldLobbyTest, ARoomsBacklogHoldsBackNoOtherRoomsAnswer) {
    writeMainScript(R"lua(
if M then
  heard5, before = 0, 0
  M:registerLuaCallback(function(t)
    if t.msgType == 10 and t.uId == 5 then heard5 = heard5 + 1 return end
    if t.msgType == 10 and t.uId == 7 then say('answer', t.msg, heard5 - before, heard5) return end
    main_callback(t)
  end)
  M:createSubProcess({uId = '5', roomId = '6'})
  M:createSubProcess({uId = '7', roomId = '8'})
end)lua");
    HostProcess& main = startGame();
    ASSERT_TRUE(waitForRoomReady(main, "5")) << main.console();
    ASSERT_TRUE(waitForRoomReady(main, "7")) << main.console();
    const platform::WindowId busy = waitForRoomWindow(6);
    ASSERT_TRUE(command(busy,
                        "local sent = 0 for i = 1, 20000 do "
                        "if S:sendMsgToMain(string.format('%016d', i), 16) then "
                        "sent = sent + 1 end end say('sent', sent)"));
    ASSERT_TRUE(waitForLine(main, "room5", "sent 20000")) << main.console();
    std::this_thread::sleep_for(std::chrono::seconds(1));  // they reach the main's queue
    ASSERT_TRUE(command(main, "before = heard5 M:sendMsgByUid(7, 'ping', 4)"));
    std::optional<std::string> answer = waitForLineStarting(main, "main", "answer ");
    ASSERT_TRUE(answer) << main.console();
    unsigned waited = 0;
    unsigned heard = 0;
    ASSERT_EQ(std::sscanf(answer->c_str(), "answer ping %u %u", &waited, &heard), 2) << *answer;
    // Room 5's messages heard meanwhile: one a frame for the frames the round trip took.
    EXPECT_LT(waited, 300u);
    EXPECT_LT(heard, 15000u) << "the backlog was gone before the answer came";
}

}  // namespace
