// The main role's window work on a real X server: its own game window, and rooms that
// register through their window's mark and process.
#include "MainRoleFixture.h"
// After gtest: Xlib's macros would break its headers.
#include "XTestDisplay.h"

#include <unistd.h>

#include <chrono>
#include <optional>

#include "base/CCAutoreleasePool.h"
#include "base/CCGLViewImpl.h"
#include "platform/ProcessSpawn.h"
#include "platform/WindowAttention.h"
#include "platform/WindowProperty.h"

namespace {

using managertest::helloPacket;
using std::chrono::seconds;

// Started as a copy of this program by the tests below: a room process of this program.
TEST(StandIn, DISABLED_SleepsUntilEnded) {
    sleep(30);
}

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
        if (_copy) {
            _copy->process.terminate();
            _copy->process.waitForExit(seconds(20));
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
    // A copy of this program that only sleeps: what a room of this program looks like.
    pid_t startCopyOfThisProgram() {
        _copy = platform::spawnProcess("/proc/self/exe",
                                       {"room-copy", "--gtest_also_run_disabled_tests",
                                        "--gtest_filter=StandIn.DISABLED_SleepsUntilEnded"});
        EXPECT_TRUE(_copy);
        return _copy ? _copy->process.pid() : 0;
    }

    XTestDisplay _x;
    cocos2d::GLViewImpl* _view = nullptr;
    Window _own = 0;
    std::optional<platform::SpawnedProcess> _copy;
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

TEST_F(MainRoleWindowTest, ARoomFoundByItsWindowIsHeldOnlyWhenItRunsThisProgram) {
    const std::string secret = startRoom(7);
    const pid_t stub = processOf(7)->pid();  // another program
    const pid_t ours = startCopyOfThisProgram();
    ASSERT_NE(0, ours);
    const Window ourWindow = roomWindow(_roomId, ours);
    const Window stubWindow = roomWindow(_roomId + 1, stub);
    EXPECT_TRUE(_main.isSubExistByRoomId(_roomId));
    EXPECT_FALSE(_main.isSubExistByRoomId(_roomId + 2));

    int fd = linktest::connectRaw(_port);
    ASSERT_TRUE(linktest::writeAll(
        fd, helloPacket(40, {{"roomId", std::to_string(_roomId)}, {kRoomSecretKey, secret}})));
    ASSERT_TRUE(linktest::writeAll(
        fd, helloPacket(41, {{"roomId", std::to_string(_roomId + 1)}, {kRoomSecretKey, secret}})));
    ASSERT_TRUE(framesUntil([&] { return _lua.count() == 2; }));
    const SubProcessInfo& held = _main.subProcessTable().at(40);
    EXPECT_EQ(ourWindow, held.window);
    ASSERT_TRUE(held.process);
    EXPECT_EQ(ours, held.process->pid());
    const SubProcessInfo& refused = _main.subProcessTable().at(41);
    EXPECT_EQ(stubWindow, refused.window);
    EXPECT_FALSE(refused.process);

    _main.closeSubProcess(40);
    EXPECT_TRUE(_copy->process.waitForExit(seconds(5)));
    _main.closeSubProcess(41);  // nothing to end: the stub runs on
    EXPECT_TRUE(processOf(7)->isRunning());
    linktest::closeFd(fd);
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
