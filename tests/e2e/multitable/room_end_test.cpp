// A room that ends by itself: what it sent reaches the main script, in order, before the
// script hears of its end.
#include <signal.h>

#include <functional>
#include <ostream>
#include <string>
#include <thread>

#include "MultiTableTest.h"

using e2e::HostProcess;
using e2e::MultiTableTest;
using e2e::Seconds;

namespace {

struct RoomEnd {
    const char* name;
    int messages;
    // Lua run in the room right behind its sends, in the same chunk.
    const char* sameChunk;
    // What ends it a second later, when nothing did before.
    enum class Later { Nothing, OsExit, Terminate } later;
};

// Test names and ctest show the case by its name.
void PrintTo(const RoomEnd& end, std::ostream* out) {
    *out << end.name;
}

class RoomEndTest : public MultiTableTest, public ::testing::WithParamInterface<RoomEnd> {};

TEST_P(RoomEndTest, EveryMessageSentArrivesInOrderBeforeTheEnd) {
    writeMainScript(R"lua(
if M then
  heard = {}
  M:registerLuaCallback(function(t)
    if t.msgType == 10 and t.uId == 5 then heard[#heard + 1] = tonumber(t.msg) return end
    if t.msgType == 11 then
      local ordered = true
      for i, n in ipairs(heard) do if n ~= i then ordered = false end end
      say('ended', t.uId, #heard, tostring(ordered))
    end
    main_callback(t)
  end)
  M:createSubProcess({uId = '5', roomId = '6'})
end)lua");
    HostProcess& main = startGame();
    ASSERT_TRUE(waitForRoomReady(main, "5")) << main.console();
    const platform::WindowId room = waitForRoomWindow(6);
    const std::optional<pid_t> pid = roomPid(6);
    ASSERT_TRUE(pid);
    const RoomEnd& end = GetParam();
    ASSERT_TRUE(command(room, "for i = 1, " + std::to_string(end.messages) +
                                  " do S:sendMsgToMain(string.format('%016d', i), 16) end " +
                                  end.sameChunk));
    if (end.later != RoomEnd::Later::Nothing) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (end.later == RoomEnd::Later::OsExit) {
            ASSERT_TRUE(command(room, "os.exit(0)"));
        } else {
            ASSERT_EQ(kill(*pid, SIGTERM), 0);
        }
    }
    EXPECT_TRUE(
        waitForLine(main, "main", "ended 5 " + std::to_string(end.messages) + " true", Seconds(40)))
        << main.console();
}

INSTANTIATE_TEST_SUITE_P(
    Ends, RoomEndTest,
    ::testing::Values(RoomEnd{"OsExitInTheSameChunk", 50, "os.exit(0)", RoomEnd::Later::Nothing},
                      RoomEnd{"EndToLuaInTheSameChunk", 50, "cc.Director:getInstance():endToLua()",
                              RoomEnd::Later::Nothing},
                      RoomEnd{"OsExitASecondLater", 300, "", RoomEnd::Later::OsExit},
                      RoomEnd{"TerminatedASecondLater", 300, "", RoomEnd::Later::Terminate}),
    [](const ::testing::TestParamInfo<RoomEnd>& info) { return std::string(info.param.name); });

}  // namespace
