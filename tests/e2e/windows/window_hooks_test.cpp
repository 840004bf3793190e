// The window's hooks in the real host: iconify and restore (as a window manager sets WM_STATE)
// and the close request (WM_DELETE_WINDOW), outside and inside multi-window mode.
#include "E2eTest.h"

using e2e::exitCode;
using e2e::HostProcess;
using e2e::HostTest;
using e2e::Seconds;

namespace {

// Changes the window's state and asks it to close, then compares the complete list of lines the
// host's scripts printed. Each hook script prints a word of its own, so the list shows which hooks
// ran and in what order. One test switches multi-window mode off through client.lua, the other
// keeps the fixture's default, and the same requests must lead to different results.
constexpr long kIconicState = 3;
// Both numbers are the ICCCM values of the WM_STATE property.
constexpr long kNormalState = 1;

class WindowHooksTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        _game.writeScript(e2e::kMainScript, "out('main')");
        _game.writeScript("src/app_delegate/ApplicationDidEnterBackground.lua",
                          "out('background')");
        _game.writeScript("src/app_delegate/ApplicationWillEnterForeground.lua",
                          "out('foreground')");
        _game.writeScript("src/app/multi_process/WindowsCloseCallback.lua", "out('close')");
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value; callers
    // therefore check the result for 0 before they go on.
    platform::WindowId startAndFindWindow() {
        _host = &startHost();
        EXPECT_TRUE(_host->waitForLine("main")) << _host->console();
        platform::WindowId window = _x.waitForGameWindow(_host->pid());
        EXPECT_NE(window, 0ul);
        return window;
    }

    HostProcess* _host = nullptr;
};

TEST_F(WindowHooksTest, OutsideMultiWindowModeHooksRunTheirScriptsAndCloseEndsTheHost) {
    // Replaces the settings that leave multi-window mode on in the other test.
    _game.writeScript("client.lua", "client_num = '' notice_str = 'n' mutil_enable = false");
    platform::WindowId window = startAndFindWindow();
    ASSERT_NE(window, 0ul);
    _x.setWmState(window, kIconicState);
    ASSERT_TRUE(_host->waitForLine("background")) << _host->console();
    _x.setWmState(window, kNormalState);
    ASSERT_TRUE(_host->waitForLine("foreground")) << _host->console();

    ASSERT_TRUE(_x.requestClose(window));
    EXPECT_EQ(exitCode(_host->waitExit()), 0) << _host->console();
    EXPECT_FALSE(_x.windowExists(window));
    // "close" is missing from the list: here the request ends the host with code 0 without running
    // the close script.
    EXPECT_EQ(_host->lines(), (std::vector<std::string>{"main", "background", "foreground"}));
}

TEST_F(WindowHooksTest, InMultiWindowModeOnlyTheCloseScriptRunsAndTheWindowStays) {
    platform::WindowId window = startAndFindWindow();
    ASSERT_NE(window, 0ul);
    _x.setWmState(window, kIconicState);
    _x.setWmState(window, kNormalState);
    // Events arrive in order: once the close script has run, so have the iconify hooks.
    ASSERT_TRUE(_x.requestClose(window));
    ASSERT_TRUE(_host->waitForLine("close")) << _host->console();
    // A second request shows that the first one used up neither the window nor its hook.
    ASSERT_TRUE(_x.requestClose(window));
    ASSERT_TRUE(
        e2e::waitUntil([&] { return e2e::countOf(_host->lines(), "close") == 2; }, Seconds(20)))
        << _host->console();

    EXPECT_TRUE(_host->running());
    EXPECT_TRUE(_x.windowExists(window));
    // Neither "background" nor "foreground" appears, although the window went through both states.
    EXPECT_EQ(_host->lines(), (std::vector<std::string>{"main", "close", "close"}));
}

}  // namespace
