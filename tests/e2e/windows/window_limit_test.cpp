// Several real hosts on one X display: game windows are counted across the display, and a launch
// beyond the allowed number is refused before its main script.
#include "E2eTest.h"

using e2e::clientNum;
using e2e::exitCode;
using e2e::HostProcess;
using e2e::HostTest;

namespace {

struct LimitCase {
    const char* name;
    std::string clientLua;
    int allowed;                  // hosts that start; the next one is refused
    int foreignWindowsMarkedOne;  // other programs' windows whose mark is 1, not 66666
};

void PrintTo(const LimitCase& c, std::ostream* os) {
    *os << c.name;
}

class WindowLimitTest : public HostTest, public ::testing::WithParamInterface<LimitCase> {
protected:
    // The first window is a main process; in multi-window mode a second launch without room
    // parameters would be a second main process, refused with a box, so the later ones start as
    // rooms (of no running main process, and with room id 0, so they are not room windows).
    HostProcess& startWindow(int i) {
        if (i == 1) {
            return startHost();
        }
        HostProcess& host = newHost();
        host.environment()["TABLEHOST_ROOM_PROJECT_DIR"] = _game.path();
        EXPECT_TRUE(host.start({"ip:127.0.0.1,port:1,flag:0,roomId:0,uId:" + std::to_string(i)}));
        return host;
    }
};

TEST_P(WindowLimitTest, AllowedNumberOfWindowsOpenAndTheNextIsRefused) {
    const LimitCase& c = GetParam();
    _game.writeScript("client.lua", c.clientLua);
    _game.writeScript(e2e::kMainScript,
                      "local own = 0 for _, name in ipairs(getAllWin32Processes()) do "
                      "if name == 'tablehost' then own = own + 1 end end "
                      "out('main', getWin32InstanceCount(), own >= getWin32InstanceCount()) "
                      "local listener = cc.EventListenerCustom:create('APP.EVENT.DROP', "
                      "function() out('count on drop', getWin32InstanceCount()) end) "
                      "cc.Director:getInstance():getEventDispatcher()"
                      ":addEventListenerWithFixedPriority(listener, 1)");
    for (int i = 0; i < c.foreignWindowsMarkedOne; ++i) {
        _x.createMarkedWindow(1);
    }
    std::vector<HostProcess*> open;
    for (int i = 1; i <= c.allowed; ++i) {
        HostProcess& host = startWindow(i);
        // One after the other, so each count is known.
        ASSERT_TRUE(host.waitForLine("main " + std::to_string(i) + " true")) << host.console();
        open.push_back(&host);
    }
    HostProcess& refused = startWindow(c.allowed + 1);
    int status = refused.waitExit();
    EXPECT_NE(exitCode(status), 0) << refused.console();
    EXPECT_TRUE(refused.lines().empty()) << refused.console();

    // The count is that of the launch: later windows do not change it.
    ASSERT_EQ(e2e::runTool({e2e::sendTool(), "--display", _xserver.display(), "--pid",
                            std::to_string(open.front()->pid()), "--drop", "/tmp/x.txt"}),
              0);
    EXPECT_TRUE(open.front()->waitForLine("count on drop 1")) << open.front()->console();
    for (HostProcess* host : open) {
        EXPECT_TRUE(host->running()) << host->console();
    }
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, WindowLimitTest,
    ::testing::Values(LimitCase{"ThreeAllowed", clientNum(3) + "notice_str = 'n'", 3, 0},
                      LimitCase{"WindowsMarkedOneAreNotCounted", clientNum(2) + "notice_str = 'n'",
                                2, 2},
                      LimitCase{"SevenClampedToThreeOutsideMultiWindowMode",
                                clientNum(7) + "notice_str = 'n' mutil_enable = false", 3, 0}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return info.param.name; });

}  // namespace
