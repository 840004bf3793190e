// GoogleTest comes before Xlib, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "XTestDisplay.h"
#include "platform/WindowAttention.h"

namespace {

// The test server runs no window manager: the services edit the window's state themselves.
class WindowAttentionTest : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_DISPLAY(x);
        if (platform::windowManagerPresent(x.get())) {
            GTEST_SKIP() << "a window manager runs on this display; these cases need a bare server";
        }
    }

    XTestDisplay x;
};

TEST_F(WindowAttentionTest, FlashSetsUrgencyAndDemandsAttentionAndStopClearsBoth) {
    Window window = x.createWindow();
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = True;
    XSetWMHints(x.get(), window, &hints);

    ASSERT_TRUE(platform::flashWindow(x.get(), window));
    EXPECT_TRUE(platform::isWindowFlashing(x.get(), window));
    EXPECT_TRUE(platform::hasWindowState(x.get(), window, "_NET_WM_STATE_DEMANDS_ATTENTION"));
    XWMHints* kept = XGetWMHints(x.get(), window);
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->flags & InputHint);  // other hints survive
    XFree(kept);

    ASSERT_TRUE(platform::flashWindow(x.get(), window));  // twice: the state is listed once
    ASSERT_TRUE(platform::stopFlashingWindow(x.get(), window));
    EXPECT_FALSE(platform::isWindowFlashing(x.get(), window));
    EXPECT_FALSE(platform::hasWindowState(x.get(), window, "_NET_WM_STATE_DEMANDS_ATTENTION"));
}

TEST_F(WindowAttentionTest, TopmostOnRaisesAndOffKeepsOtherStates) {
    Window window = x.createWindow();
    Window other = x.createWindow();
    ASSERT_TRUE(platform::flashWindow(x.get(), window));
    ASSERT_TRUE(platform::setWindowTopmost(x.get(), window, true));
    EXPECT_TRUE(platform::hasWindowState(x.get(), window, "_NET_WM_STATE_ABOVE"));
    EXPECT_EQ(higherInStacking(x.get(), window, other), window);

    ASSERT_TRUE(platform::setWindowTopmost(x.get(), window, false));
    EXPECT_FALSE(platform::hasWindowState(x.get(), window, "_NET_WM_STATE_ABOVE"));
    EXPECT_TRUE(platform::hasWindowState(x.get(), window, "_NET_WM_STATE_DEMANDS_ATTENTION"));
}

TEST_F(WindowAttentionTest, RaiseBringsTheWindowAboveOthers) {
    Window window = x.createWindow();
    Window other = x.createWindow();
    ASSERT_EQ(higherInStacking(x.get(), window, other), other);
    ASSERT_TRUE(platform::raiseWindow(x.get(), window));
    EXPECT_EQ(higherInStacking(x.get(), window, other), window);
}

TEST_F(WindowAttentionTest, BringToFrontMapsRaisesAndLeavesTheWindowNotTopmost) {
    Window window = x.createWindow(false);
    Window other = x.createWindow();
    ASSERT_TRUE(platform::bringWindowToFront(x.get(), window));
    XSync(x.get(), False);
    XWindowAttributes attributes;
    XGetWindowAttributes(x.get(), window, &attributes);
    EXPECT_EQ(attributes.map_state, IsViewable);
    EXPECT_EQ(higherInStacking(x.get(), window, other), window);
    EXPECT_FALSE(platform::hasWindowState(x.get(), window, "_NET_WM_STATE_ABOVE"));
    EXPECT_FALSE(platform::isWindowIconic(x.get(), window));
}

TEST_F(WindowAttentionTest, IconicStateIsReadFromWmState) {
    Window window = x.createWindow();
    Atom wmState = XInternAtom(x.get(), "WM_STATE", False);
    long state[2] = {IconicState, 0};
    XChangeProperty(x.get(), window, wmState, wmState, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(state), 2);
    XSync(x.get(), False);
    EXPECT_TRUE(platform::isWindowIconic(x.get(), window));
}

TEST_F(WindowAttentionTest, EveryCallFailsOnADestroyedWindow) {
    Window window = x.createWindow();
    x.destroyWindow(window);
    EXPECT_FALSE(platform::flashWindow(x.get(), window));
    EXPECT_FALSE(platform::stopFlashingWindow(x.get(), window));
    EXPECT_FALSE(platform::isWindowFlashing(x.get(), window));
    EXPECT_FALSE(platform::raiseWindow(x.get(), window));
    EXPECT_FALSE(platform::restoreWindow(x.get(), window));
    EXPECT_FALSE(platform::setWindowTopmost(x.get(), window, true));
    EXPECT_FALSE(platform::bringWindowToFront(x.get(), window));
    EXPECT_FALSE(platform::isWindowIconic(x.get(), window));
}

}  // namespace
