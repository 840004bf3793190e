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
        SKIP_WITHOUT_DISPLAY(_x);
        if (platform::windowManagerPresent(_x.get())) {
            GTEST_SKIP() << "a window manager runs on this display; these cases need a bare server";
        }
    }

    // A room window of this test: its "roomid" mark is private to the test process.
    Window roomWindow(int32_t roomId, bool mapped = true) {
        Window window = _x.createWindow(mapped);
        platform::setCardinalProperty(_x.get(), window, kRoomIdProperty,
                                      static_cast<uint32_t>(roomId));
        XSync(_x.get(), False);
        return window;
    }

    XTestDisplay _x;
    // Room ids roomId .. roomId + 3 belong to this process: tests run side by side.
    const int32_t _roomId = 1000000 + static_cast<int32_t>(getpid() % 100000) * 4;
};

TEST_F(WindowControlTest, TheTopmostVisibleWindowOfTheRoomIsFound) {
    roomWindow(_roomId);
    Window upper = roomWindow(_roomId);
    roomWindow(_roomId + 1, false);
    EXPECT_EQ(upper, windowcontrol::findRoomWindow(_x.get(), _roomId));
    EXPECT_FALSE(windowcontrol::findRoomWindow(_x.get(), _roomId + 1));  // not mapped
    EXPECT_FALSE(windowcontrol::findRoomWindow(_x.get(), _roomId + 2));
    roomWindow(0);
    EXPECT_FALSE(windowcontrol::findRoomWindow(_x.get(), 0));  // room 0 is no room
    EXPECT_FALSE(windowcontrol::findRoomWindow(nullptr, _roomId));
}

TEST_F(WindowControlTest, FlashAndRaiseBringsTheWindowUpFlashingAndNotTopmost) {
    Window room = roomWindow(_roomId);
    Window other = _x.createWindow();
    ASSERT_EQ(other, higherInStacking(_x.get(), room, other));
    windowcontrol::flashAndRaise(_x.get(), room);
    EXPECT_TRUE(platform::isWindowFlashing(_x.get(), room));
    EXPECT_EQ(room, higherInStacking(_x.get(), room, other));
    EXPECT_FALSE(platform::hasWindowState(_x.get(), room, "_NET_WM_STATE_ABOVE"));
    windowcontrol::stopFlashing(_x.get(), room);
    EXPECT_FALSE(platform::isWindowFlashing(_x.get(), room));
}

TEST_F(WindowControlTest, TheRaiseSequenceRestoresAnUnmappedWindowWithoutFlashing) {
    Window room = roomWindow(_roomId, false);
    windowcontrol::raise(_x.get(), room);
    EXPECT_TRUE(platform::isWindowViewable(_x.get(), room));
    EXPECT_FALSE(platform::isWindowFlashing(_x.get(), room));
    EXPECT_EQ(room, windowcontrol::findRoomWindow(_x.get(), _roomId));
}

TEST_F(WindowControlTest, WithoutAGameWindowTheOwnWindowCallsDoNothing) {
    windowcontrol::flashSelfWin(false);
    windowcontrol::flashSelfWin(true);
    windowcontrol::flashAndRaiseSelf();
}

}  // namespace
