// A lobby and its room started under one window manager and found after the player switched to
// another (openbox to icewm), which frames the same windows at another depth.
#include "MultiTableTest.h"  // before Xlib, whose macros clash with GoogleTest's names

#include <algorithm>

#include "WindowManager.h"
#include "platform/WindowProperty.h"

using e2e::HostProcess;
using e2e::MultiTableTest;
using e2e::Seconds;

namespace {

class WindowManagerSwitchTest : public MultiTableTest {
protected:
    void SetUp() override {
        MultiTableTest::SetUp();
        writeMainScript(e2e::kOpenRoomsWhenAsked);
    }

    // Framed by the running manager: the window carries WM_STATE and sits in a larger frame.
    bool waitForFramed(platform::WindowId window) {
        return e2e::waitUntil(
            [&] {
                std::optional<e2e::XClient::Geometry> outer = _x.outerGeometry(window);
                std::optional<e2e::XClient::Geometry> inner = _x.geometry(window);
                return platform::hasWindowProperty(_x.display(), window, "WM_STATE") && outer &&
                       inner && inner->width < outer->width;
            },
            Seconds(10));
    }
};

TEST_F(WindowManagerSwitchTest, RoomsStartedUnderOpenboxAreFoundUnderIcewm) {
    auto openbox = std::make_unique<WindowManager>(WindowManagerKind::Openbox);
    ASSERT_TRUE(openbox->start(_xserver.display())) << openbox->failure();
    HostProcess& main = startMainWithRooms("7:3");
    platform::WindowId lobby = _x.waitForGameWindow(main.pid());
    platform::WindowId room7 = waitForRoomWindow(3);
    ASSERT_TRUE(waitForFramed(lobby));
    ASSERT_TRUE(waitForFramed(room7));

    openbox.reset();  // it gives the windows back to the root
    WindowManager icewm(WindowManagerKind::Icewm);
    ASSERT_TRUE(icewm.start(_xserver.display())) << icewm.failure();
    ASSERT_TRUE(waitForFramed(lobby));
    ASSERT_TRUE(waitForFramed(room7));

    ASSERT_TRUE(command(lobby,
                        "say('found', tostring(M:isSubExistByRoomId(3)), "
                        "M:getCurQuendalNum())"));
    EXPECT_TRUE(waitForLine(main, "main", "found true 2")) << main.console();
    std::string list = e2e::outputOf({e2e::sendTool(), "--display", _xserver.display(), "--list"});
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 2) << list;
}

}  // namespace
