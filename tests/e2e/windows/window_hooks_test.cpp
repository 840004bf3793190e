// The window's hooks in the real host: iconify and restore (as a window manager sets WM_STATE)
// and the close request (WM_DELETE_WINDOW), outside and inside multi-window mode.
#include "E2eTest.h"

using e2e::exitCode;
using e2e::HostProcess;
using e2e::HostTest;
using e2e::Seconds;

namespace {

constexpr long kIconicState = 3;
constexpr long kNormalState = 1;

class WindowHooksTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        game.writeScript("src/ignore_update/main.lua", "out('main')");
        game.writeScript("src/app_delegate/ApplicationDidEnterBackground.lua", "out('background')");
        game.writeScript("src/app_delegate/ApplicationWillEnterForeground.lua",
                         "out('foreground')");
        game.writeScript("src/app/multi_process/WindowsCloseCallback.lua", "out('close')");
    }

    platform::WindowId startAndFindWindow() {
        host = &startHost();
        EXPECT_TRUE(host->waitForLine("main")) << host->console();
        platform::WindowId window = x.waitForGameWindow(host->pid());
        EXPECT_NE(window, 0ul);
        return window;
    }

    HostProcess* host = nullptr;
};

TEST_F(WindowHooksTest, OutsideMultiWindowModeHooksRunTheirScriptsAndCloseEndsTheHost) {
    game.writeScript("client.lua", "client_num = '' notice_str = 'n' mutil_enable = false");
    platform::WindowId window = startAndFindWindow();
    ASSERT_NE(window, 0ul);
    x.setWmState(window, kIconicState);
    ASSERT_TRUE(host->waitForLine("background")) << host->console();
    x.setWmState(window, kNormalState);
    ASSERT_TRUE(host->waitForLine("foreground")) << host->console();

    ASSERT_TRUE(x.requestClose(window));
    EXPECT_EQ(exitCode(host->waitExit()), 0) << host->console();
    EXPECT_FALSE(x.windowExists(window));
    EXPECT_EQ(host->lines(), (std::vector<std::string>{"main", "background", "foreground"}));
}

TEST_F(WindowHooksTest, InMultiWindowModeOnlyTheCloseScriptRunsAndTheWindowStays) {
    platform::WindowId window = startAndFindWindow();
    ASSERT_NE(window, 0ul);
    x.setWmState(window, kIconicState);
    x.setWmState(window, kNormalState);
    // Events arrive in order: once the close script has run, so have the iconify hooks.
    ASSERT_TRUE(x.requestClose(window));
    ASSERT_TRUE(host->waitForLine("close")) << host->console();
    ASSERT_TRUE(x.requestClose(window));
    ASSERT_TRUE(
        e2e::waitUntil([&] { return e2e::countOf(host->lines(), "close") == 2; }, Seconds(20)))
        << host->console();

    EXPECT_TRUE(host->running());
    EXPECT_TRUE(x.windowExists(window));
    EXPECT_EQ(host->lines(), (std::vector<std::string>{"main", "close", "close"}));
}

}  // namespace
