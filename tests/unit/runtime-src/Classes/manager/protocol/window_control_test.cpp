// The manager's window work against a real X server: finding a room's window by its mark,
// flashing and the raise sequence.
#include "XTestDisplay.h"

#include <unistd.h>

#include "manager/protocol/WindowControl.h"
#include "platform/WindowAttention.h"
#include "platform/WindowEnumeration.h"
#include "platform/WindowProperty.h"

namespace {

class WindowControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_DISPLAY(x);
        if (platform::windowManagerPresent(x.get())) {
            GTEST_SKIP() << "a window manager runs on this display; these cases need a bare server";
        }
    }

    // A room window of this test: its "roomid" mark is private to the test process.
    Window roomWindow(int32_t roomId, bool mapped = true) {
        Window window = x.createWindow(mapped);
        platform::setCardinalProperty(x.get(), window, kRoomIdProperty,
                                      static_cast<uint32_t>(roomId));
        XSync(x.get(), False);
        return window;
    }

    XTestDisplay x;
    // Room ids roomId .. roomId + 3 belong to this process: tests run side by side.
    const int32_t roomId = 1000000 + static_cast<int32_t>(getpid() % 100000) * 4;
};

TEST_F(WindowControlTest, TheTopmostVisibleWindowOfTheRoomIsFound) {
    roomWindow(roomId);
    Window upper = roomWindow(roomId);
    roomWindow(roomId + 1, false);
    EXPECT_EQ(upper, windowcontrol::findRoomWindow(x.get(), roomId));
    EXPECT_FALSE(windowcontrol::findRoomWindow(x.get(), roomId + 1));  // not mapped
    EXPECT_FALSE(windowcontrol::findRoomWindow(x.get(), roomId + 2));
    roomWindow(0);
    EXPECT_FALSE(windowcontrol::findRoomWindow(x.get(), 0));  // room 0 is no room
    EXPECT_FALSE(windowcontrol::findRoomWindow(nullptr, roomId));
}

TEST_F(WindowControlTest, FlashAndRaiseBringsTheWindowUpFlashingAndNotTopmost) {
    Window room = roomWindow(roomId);
    Window other = x.createWindow();
    ASSERT_EQ(other, higherInStacking(x.get(), room, other));
    windowcontrol::flashAndRaise(x.get(), room);
    EXPECT_TRUE(platform::isWindowFlashing(x.get(), room));
    EXPECT_EQ(room, higherInStacking(x.get(), room, other));
    EXPECT_FALSE(platform::hasWindowState(x.get(), room, "_NET_WM_STATE_ABOVE"));
    windowcontrol::stopFlashing(x.get(), room);
    EXPECT_FALSE(platform::isWindowFlashing(x.get(), room));
}

TEST_F(WindowControlTest, TheRaiseSequenceRestoresAnUnmappedWindowWithoutFlashing) {
    Window room = roomWindow(roomId, false);
    windowcontrol::raise(x.get(), room);
    EXPECT_TRUE(platform::isWindowViewable(x.get(), room));
    EXPECT_FALSE(platform::isWindowFlashing(x.get(), room));
    EXPECT_EQ(room, windowcontrol::findRoomWindow(x.get(), roomId));
}

TEST_F(WindowControlTest, WithoutAGameWindowTheOwnWindowCallsDoNothing) {
    windowcontrol::flashSelfWin(false);
    windowcontrol::flashSelfWin(true);
    windowcontrol::flashAndRaiseSelf();
}

}  // namespace
