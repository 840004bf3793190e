// The main role's window work on a real X server: its own game window, and rooms that
// register through their window's mark.
#include "ForkedChild.h"
#include "MainRoleFixture.h"
// After gtest: Xlib's macros would break its headers.
#include "XTestDisplay.h"

#include <unistd.h>

#include <chrono>
#include <optional>

#include "base/CCAutoreleasePool.h"
#include "base/CCGLViewImpl.h"
#include "platform/WindowAttention.h"
#include "platform/WindowProperty.h"

namespace {

using managertest::helloPacket;
using std::chrono::seconds;

class MainRoleWindowTest : public managertest::MainRoleFixture {
protected:
    void SetUp() override {
        SKIP_WITHOUT_DISPLAY(_x);
        if (platform::windowManagerPresent(_x.get())) {
            GTEST_SKIP() << "a window manager runs on this display; these cases need a bare server";
        }
        MainRoleFixture::SetUp();
        _view = cocos2d::GLViewImpl::createWithRect("main role", cocos2d::Rect(0, 0, 160, 120));
        ASSERT_NE(nullptr, _view);
        cocos2d::Director::getInstance()->setOpenGLView(_view);
        _own = _view->getWindowHandle();
    }
    void TearDown() override {
        if (_view != nullptr) {
            cocos2d::Director::getInstance()->setOpenGLView(nullptr);
            cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
        }
        if (_x.ok()) {
            MainRoleFixture::TearDown();
        }
    }

    // A window of another program of room roomId whose process is pid.
    Window roomWindow(int32_t roomId, pid_t pid) {
        Window window = _x.createWindow();
        platform::setCardinalProperty(_x.get(), window, "roomid", static_cast<uint32_t>(roomId));
        platform::setCardinalProperty(_x.get(), window, "_NET_WM_PID", static_cast<uint32_t>(pid));
        XSync(_x.get(), False);
        return window;
    }
    XTestDisplay _x;
    cocos2d::GLViewImpl* _view = nullptr;
    Window _own = 0;
    // Room ids roomId .. roomId + 3 belong to this process: tests run side by side.
    const int32_t _roomId = 3000000 + static_cast<int32_t>(getpid() % 100000) * 4;
};

TEST_F(MainRoleWindowTest, FlashSelfWinRaisesTheOwnWindowAndStopsItsFlashing) {
    Window other = _x.createWindow();
    XSync(_x.get(), False);
    ASSERT_EQ(other, higherInStacking(_x.get(), _own, other));
    _main.flashSelfWin(false);
    EXPECT_EQ(_own, higherInStacking(_x.get(), _own, other));
    EXPECT_FALSE(platform::isWindowFlashing(_x.get(), _own));  // not minimised: no flashing

    ASSERT_TRUE(platform::flashWindow(_x.get(), _own));
    XSync(_x.get(), False);
    _main.flashSelfWin(true);
    EXPECT_FALSE(platform::isWindowFlashing(_x.get(), _own));
}

// A room taken in without a secret (a copy of this program: a forked child of the test) is
// found by its window, and held through its connection: a window only says where a room is.
TEST_F(MainRoleWindowTest, ATakenInRoomIsFoundByItsWindowAndHeldThroughItsConnection) {
    startRoom(7);
    const pid_t stub = processOf(7)->pid();  // another program
    const Window stubWindow = roomWindow(_roomId + 1, stub);
    std::vector<char> hellos = helloPacket(40, {{"roomId", std::to_string(_roomId)}});
    const std::vector<char> second = helloPacket(41, {{"roomId", std::to_string(_roomId + 1)}});
    hellos.insert(hellos.end(), second.begin(), second.end());
    const int port = _port;
    testsupport::ForkedChild room([&](const testsupport::ForkedChild::Channel& channel) {
        channel.await('w');  // until its window is there
        int fd = linktest::connectRaw(port);
        if (fd < 0 || !linktest::writeAll(fd, hellos)) {
            return 1;
        }
        channel.await('q', seconds(30));
        return 0;
    });
    ASSERT_TRUE(room.started());
    const Window ourWindow = roomWindow(_roomId, room.pid());
    EXPECT_TRUE(_main.isSubExistByRoomId(_roomId));
    EXPECT_FALSE(_main.isSubExistByRoomId(_roomId + 2));
    room.signal('w');

    ASSERT_TRUE(framesUntil([&] { return _lua.count() == 2; }));
    const SubProcessInfo& own = _main.subProcessTable().at(40);
    EXPECT_EQ(ourWindow, own.window);
    ASSERT_TRUE(own.process);
    EXPECT_EQ(room.pid(), own.process->pid());
    const SubProcessInfo& other = _main.subProcessTable().at(41);
    EXPECT_EQ(stubWindow, other.window);
    ASSERT_TRUE(other.process);
    EXPECT_EQ(room.pid(), other.process->pid());

    _main.closeSubProcess(40);
    EXPECT_EQ(-1, room.wait(seconds(5)));  // ended by the main process
    _main.closeSubProcess(41);
    EXPECT_TRUE(processOf(7)->isRunning());  // the window's program is left alone
}

TEST_F(MainRoleWindowTest, ARoomOutsideTheTableIsFlashedAndRaisedByItsWindow) {
    const Window room = roomWindow(_roomId, getpid());
    Window other = _x.createWindow();
    XSync(_x.get(), False);
    EXPECT_TRUE(_main.flashSubProcessWin(99, _roomId));
    EXPECT_TRUE(platform::isWindowFlashing(_x.get(), room));
    EXPECT_EQ(room, higherInStacking(_x.get(), room, other));
    EXPECT_FALSE(_main.flashSubProcessWin(99, _roomId + 3));
}

}  // namespace
