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
        SKIP_WITHOUT_DISPLAY(_x);
        // A skip in SetUp keeps the test body from running. A window manager would handle state
        // changes and stacking itself, and the direct edits checked here would no longer decide
        // the result.
        if (platform::windowManagerPresent(_x.get())) {
            GTEST_SKIP() << "a window manager runs on this display; these cases need a bare server";
        }
    }

    XTestDisplay _x;
};

TEST_F(WindowAttentionTest, FlashSetsUrgencyAndDemandsAttentionAndStopClearsBoth) {
    Window window = _x.createWindow();
    // The hints share one property with the urgency flag, so changing one means rewriting the
    // whole. The input hint is planted to show whether that rewrite keeps the others.
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = True;
    XSetWMHints(_x.get(), window, &hints);

    ASSERT_TRUE(platform::flashWindow(_x.get(), window));
    EXPECT_TRUE(platform::isWindowFlashing(_x.get(), window));
    EXPECT_TRUE(platform::hasWindowState(_x.get(), window, "_NET_WM_STATE_DEMANDS_ATTENTION"));
    XWMHints* kept = XGetWMHints(_x.get(), window);
    // XGetWMHints returns null when the window has no hints, and its result belongs to the caller,
    // hence the XFree.
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->flags & InputHint);  // other hints survive
    XFree(kept);

    ASSERT_TRUE(platform::flashWindow(_x.get(), window));  // twice: the state is listed once
    // One stop must undo both flashes: if the second flash had added the state atom again, a copy
    // could survive here.
    ASSERT_TRUE(platform::stopFlashingWindow(_x.get(), window));
    EXPECT_FALSE(platform::isWindowFlashing(_x.get(), window));
    EXPECT_FALSE(platform::hasWindowState(_x.get(), window, "_NET_WM_STATE_DEMANDS_ATTENTION"));
}

TEST_F(WindowAttentionTest, TopmostOnRaisesAndOffKeepsOtherStates) {
    Window window = _x.createWindow();
    Window other = _x.createWindow();
    // Puts another entry into the state list first, so that turning topmost off later has
    // something it must leave alone.
    ASSERT_TRUE(platform::flashWindow(_x.get(), window));
    ASSERT_TRUE(platform::setWindowTopmost(_x.get(), window, true));
    EXPECT_TRUE(platform::hasWindowState(_x.get(), window, "_NET_WM_STATE_ABOVE"));
    // X places a new window above its siblings, so `other` was on top until the topmost call
    // raised `window`.
    EXPECT_EQ(higherInStacking(_x.get(), window, other), window);

    ASSERT_TRUE(platform::setWindowTopmost(_x.get(), window, false));
    EXPECT_FALSE(platform::hasWindowState(_x.get(), window, "_NET_WM_STATE_ABOVE"));
    EXPECT_TRUE(platform::hasWindowState(_x.get(), window, "_NET_WM_STATE_DEMANDS_ATTENTION"));
}

TEST_F(WindowAttentionTest, RaiseBringsTheWindowAboveOthers) {
    Window window = _x.createWindow();
    Window other = _x.createWindow();
    // Confirms the starting order; without it the check after the raise could pass with nothing
    // having moved.
    ASSERT_EQ(higherInStacking(_x.get(), window, other), other);
    ASSERT_TRUE(platform::raiseWindow(_x.get(), window));
    EXPECT_EQ(higherInStacking(_x.get(), window, other), window);
}

TEST_F(WindowAttentionTest, BringToFrontMapsRaisesAndLeavesTheWindowNotTopmost) {
    // Created unmapped, so the call has to map it as well as raise it.
    Window window = _x.createWindow(false);
    Window other = _x.createWindow();
    ASSERT_TRUE(platform::bringWindowToFront(_x.get(), window));
    XSync(_x.get(), False);
    XWindowAttributes attributes;
    XGetWindowAttributes(_x.get(), window, &attributes);
    // IsViewable also requires mapped ancestors, so it says more than that the window itself was
    // mapped.
    EXPECT_EQ(attributes.map_state, IsViewable);
    EXPECT_EQ(higherInStacking(_x.get(), window, other), window);
    EXPECT_FALSE(platform::hasWindowState(_x.get(), window, "_NET_WM_STATE_ABOVE"));
    EXPECT_FALSE(platform::isWindowIconic(_x.get(), window));
}

TEST_F(WindowAttentionTest, IconicStateIsReadFromWmState) {
    Window window = _x.createWindow();
    Atom wmState = XInternAtom(_x.get(), "WM_STATE", False);
    // Xlib takes format 32 data as an array of long, even where long has 64 bits. The second item
    // is the icon window, 0 for none.
    long state[2] = {IconicState, 0};
    XChangeProperty(_x.get(), window, wmState, wmState, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(state), 2);
    XSync(_x.get(), False);
    EXPECT_TRUE(platform::isWindowIconic(_x.get(), window));
}

TEST_F(WindowAttentionTest, EveryCallFailsOnADestroyedWindow) {
    Window window = _x.createWindow();
    _x.destroyWindow(window);
    EXPECT_FALSE(platform::flashWindow(_x.get(), window));
    EXPECT_FALSE(platform::stopFlashingWindow(_x.get(), window));
    EXPECT_FALSE(platform::isWindowFlashing(_x.get(), window));
    EXPECT_FALSE(platform::raiseWindow(_x.get(), window));
    EXPECT_FALSE(platform::restoreWindow(_x.get(), window));
    EXPECT_FALSE(platform::setWindowTopmost(_x.get(), window, true));
    EXPECT_FALSE(platform::bringWindowToFront(_x.get(), window));
    EXPECT_FALSE(platform::isWindowIconic(_x.get(), window));
    EXPECT_FALSE(platform::isWindowActive(_x.get(), window));
}

}  // namespace
