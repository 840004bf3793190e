// What a room inherits from the main process that starts it, beside its start-up parameters:
// the game (folder and writable path) and a debug log of its own next to the main process's.
#include "MultiTableTest.h"

using e2e::HostProcess;
using e2e::MultiTableTest;
using e2e::Seconds;

namespace {

constexpr const char* kOpenRoom =
    "if M then say('room', tostring(M:createSubProcess({uId = '7', roomId = '3'}))) end";

class RoomLaunchTest : public MultiTableTest {
protected:
    void SetUp() override {
        MultiTableTest::SetUp();
        writeMainScript(kOpenRoom);
    }
};

TEST_F(RoomLaunchTest, ARoomFindsTheScriptsOfTheMainProcesssWritablePath) {
    // A module that only the writable path holds: the main process and its room both find it,
    // so the room searches the same writable path.
    std::string writable = _home.path() + "/writable/";
    _home.write("writable/src/only_writable.lua",
                e2e::withOutFunction("out('writable path module')"));
    writeMainScript(std::string("require('only_writable') ") + kOpenRoom);
    HostProcess& main = newHost();
    ASSERT_TRUE(main.start({"-workdir", _game.path(), "-writable-path", writable}));
    ASSERT_TRUE(waitForRoomReady(main, "7")) << main.console();
    // One line from each process.
    EXPECT_EQ(e2e::countOf(main.lines(), "writable path module"), 2) << main.console();
}

TEST_F(RoomLaunchTest, ARoomWritesItsDebugLogNextToTheMainProcesssUnderItsUid) {
    std::string log = _home.path() + "/logs/debug.log";
    _home.write("logs/.keep", "");
    HostProcess& main = newHost();
    ASSERT_TRUE(main.start({"-workdir", _game.path(), "-write-debug-log", log}));
    ASSERT_TRUE(waitForRoomReady(main, "7")) << main.console();
    // The debug-log lines sent to each window go to that window's own log.
    platform::WindowId room = waitForRoomWindow(3);
    platform::WindowId own = _x.waitForGameWindow(main.pid());
    ASSERT_NE(room, 0ul);
    ASSERT_NE(own, 0ul);
    auto sendLog = [&](platform::WindowId window, const std::string& text) {
        return e2e::runTool({e2e::sendTool(), "--display", _xserver.display(), "--window",
                             std::to_string(window), "--log", text}) == 0;
    };
    ASSERT_TRUE(sendLog(room, "for the room"));
    ASSERT_TRUE(sendLog(own, "for the lobby"));
    std::string roomLog = _home.path() + "/logs/debug_7.log";
    // The option and the path follow the room's token as two arguments of their own.
    std::optional<pid_t> pid = roomPid(3);
    ASSERT_TRUE(pid);
    std::string cmdline = e2e::readFile("/proc/" + std::to_string(*pid) + "/cmdline");
    std::string options = std::string("\0-write-debug-log\0", 18) + roomLog + '\0';
    ASSERT_GT(cmdline.size(), options.size());
    EXPECT_EQ(cmdline.substr(cmdline.size() - options.size()), options);
    EXPECT_TRUE(
        e2e::waitUntil([&] { return e2e::readFile(roomLog) == "for the room\n"; }, Seconds(10)))
        << e2e::readFile(roomLog);
    EXPECT_TRUE(
        e2e::waitUntil([&] { return e2e::readFile(log) == "for the lobby\n"; }, Seconds(10)))
        << e2e::readFile(log);
}

}  // namespace
