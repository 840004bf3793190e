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
        SKIP_WITHOUT_DISPLAY(x);
        if (platform::windowManagerPresent(x.get())) {
            GTEST_SKIP() << "a window manager runs on this display; these cases need a bare server";
        }
        MainRoleFixture::SetUp();
        view = cocos2d::GLViewImpl::createWithRect("main role", cocos2d::Rect(0, 0, 160, 120));
        ASSERT_NE(nullptr, view);
        cocos2d::Director::getInstance()->setOpenGLView(view);
        own = view->getWindowHandle();
    }
    void TearDown() override {
        if (view != nullptr) {
            cocos2d::Director::getInstance()->setOpenGLView(nullptr);
            cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
        }
        if (copy) {
            copy->process.terminate();
            copy->process.waitForExit(seconds(20));
        }
        if (x.ok()) {
            MainRoleFixture::TearDown();
        }
    }

    // A window of another program of room roomId whose process is pid.
    Window roomWindow(int32_t roomId, pid_t pid) {
        Window window = x.createWindow();
        platform::setCardinalProperty(x.get(), window, "roomid", static_cast<uint32_t>(roomId));
        platform::setCardinalProperty(x.get(), window, "_NET_WM_PID", static_cast<uint32_t>(pid));
        XSync(x.get(), False);
        return window;
    }
    // A copy of this program that only sleeps: what a room of this program looks like.
    pid_t startCopyOfThisProgram() {
        copy = platform::spawnProcess("/proc/self/exe",
                                      {"room-copy", "--gtest_also_run_disabled_tests",
                                       "--gtest_filter=StandIn.DISABLED_SleepsUntilEnded"});
        EXPECT_TRUE(copy);
        return copy ? copy->process.pid() : 0;
    }

    XTestDisplay x;
    cocos2d::GLViewImpl* view = nullptr;
    Window own = 0;
    std::optional<platform::SpawnedProcess> copy;
    // Room ids roomId .. roomId + 3 belong to this process: tests run side by side.
    const int32_t roomId = 3000000 + static_cast<int32_t>(getpid() % 100000) * 4;
};

TEST_F(MainRoleWindowTest, FlashSelfWinRaisesTheOwnWindowAndStopsItsFlashing) {
    Window other = x.createWindow();
    XSync(x.get(), False);
    ASSERT_EQ(other, higherInStacking(x.get(), own, other));
    main.flashSelfWin(false);
    EXPECT_EQ(own, higherInStacking(x.get(), own, other));
    EXPECT_FALSE(platform::isWindowFlashing(x.get(), own));  // not minimised: no flashing

    ASSERT_TRUE(platform::flashWindow(x.get(), own));
    XSync(x.get(), False);
    main.flashSelfWin(true);
    EXPECT_FALSE(platform::isWindowFlashing(x.get(), own));
}

TEST_F(MainRoleWindowTest, ARoomFoundByItsWindowIsHeldOnlyWhenItRunsThisProgram) {
    const std::string secret = startRoom(7);
    const pid_t stub = processOf(7)->pid();  // another program
    const pid_t ours = startCopyOfThisProgram();
    ASSERT_NE(0, ours);
    const Window ourWindow = roomWindow(roomId, ours);
    const Window stubWindow = roomWindow(roomId + 1, stub);
    EXPECT_TRUE(main.isSubExistByRoomId(roomId));
    EXPECT_FALSE(main.isSubExistByRoomId(roomId + 2));

    int fd = linktest::connectRaw(port);
    ASSERT_TRUE(linktest::writeAll(
        fd, helloPacket(40, {{"roomId", std::to_string(roomId)}, {kRoomSecretKey, secret}})));
    ASSERT_TRUE(linktest::writeAll(
        fd, helloPacket(41, {{"roomId", std::to_string(roomId + 1)}, {kRoomSecretKey, secret}})));
    ASSERT_TRUE(framesUntil([&] { return lua.count() == 2; }));
    const SubProcessInfo& held = main.subProcessTable().at(40);
    EXPECT_EQ(ourWindow, held.window);
    ASSERT_TRUE(held.process);
    EXPECT_EQ(ours, held.process->pid());
    const SubProcessInfo& refused = main.subProcessTable().at(41);
    EXPECT_EQ(stubWindow, refused.window);
    EXPECT_FALSE(refused.process);

    main.closeSubProcess(40);
    EXPECT_TRUE(copy->process.waitForExit(seconds(5)));
    main.closeSubProcess(41);  // nothing to end: the stub runs on
    EXPECT_TRUE(processOf(7)->isRunning());
    linktest::closeFd(fd);
}

TEST_F(MainRoleWindowTest, ARoomOutsideTheTableIsFlashedAndRaisedByItsWindow) {
    const Window room = roomWindow(roomId, getpid());
    Window other = x.createWindow();
    XSync(x.get(), False);
    EXPECT_TRUE(main.flashSubProcessWin(99, roomId));
    EXPECT_TRUE(platform::isWindowFlashing(x.get(), room));
    EXPECT_EQ(room, higherInStacking(x.get(), room, other));
    EXPECT_FALSE(main.flashSubProcessWin(99, roomId + 3));
}

}  // namespace
