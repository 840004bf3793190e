// A lobby and its rooms under the real window managers from Debian, as players run them: rooms are
// found and counted however deep a manager nests them, kept rooms (minimised, shaded, on another
// workspace) are found, flashed and closed as left rooms, withdrawn ones are not, and flash
// requests and the lobby's raise put the windows on top of the X server's stacking order without
// taking the focus, the attention state ending on activation.
//
// Each case runs under each manager. One X server and one manager serve every case of a run
// (kwin and mutter take seconds to start); ctest runs each manager's cases as a run of its own.
#include "MultiTableTest.h"  // before Xlib, whose macros clash with GoogleTest's names

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>

#include <algorithm>
#include <memory>
#include <sstream>

#include "WindowManager.h"
#include "WindowMarks.h"
#include "platform/WindowAttention.h"
#include "platform/WindowEnumeration.h"
#include "platform/WindowProperty.h"

using e2e::HostProcess;
using e2e::MultiTableTest;
using e2e::Seconds;

namespace {

// The X server and window manager of the run, started for the first case that asks for that
// manager and kept for the next ones.
class SharedDesktop {
public:
    static SharedDesktop& instance() {
        static SharedDesktop desktop;
        return desktop;
    }
    // The display, managed by `kind`; empty when it could not be started (why() says why).
    std::string use(WindowManagerKind kind) {
        if (_manager && _manager->kind() == kind && _manager->running()) {
            return _server->display();
        }
        _manager.reset();
        _server = std::make_unique<e2e::XServer>();
        if (!_server->start()) {
            _why = "cannot start Xvfb";
            return {};
        }
        _manager = std::make_unique<WindowManager>(kind);
        if (!_manager->start(_server->display())) {
            _why = _manager->failure();
            _manager.reset();
            return {};
        }
        return _server->display();
    }
    const std::string& why() const { return _why; }

private:
    ~SharedDesktop() { _manager.reset(); }  // the manager goes before its X server

    std::unique_ptr<e2e::XServer> _server;
    std::unique_ptr<WindowManager> _manager;
    std::string _why;
};

class UnderWindowManagerTest : public MultiTableTest,
                               public ::testing::WithParamInterface<WindowManagerKind> {
protected:
    bool startXServer() override {
        std::string display = SharedDesktop::instance().use(GetParam());
        if (display.empty()) {
            ADD_FAILURE() << SharedDesktop::instance().why();
            return false;
        }
        _xserver.attach(display);
        return true;
    }

    void SetUp() override {
        MultiTableTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        writeMainScript(e2e::kOpenRoomsWhenAsked);
        // An earlier case may have left another workspace current.
        if (_x.currentDesktop().value_or(0) != 0) {
            _x.switchToDesktop(0);
            ASSERT_TRUE(e2e::waitUntil([&] { return _x.currentDesktop() == 0ul; }, Seconds(10)));
        }
    }

    bool is(WindowManagerKind kind) const { return GetParam() == kind; }

    // A main process with rooms "uid:roomId ...", once every window is managed.
    HostProcess& startLobby(const std::string& rooms) {
        HostProcess& host = startMainWithRooms(rooms);
        std::istringstream pairs(rooms);
        for (std::string pair; pairs >> pair;) {
            EXPECT_TRUE(
                waitForManaged(waitForRoomWindow(std::stoi(pair.substr(pair.find(':') + 1)))));
        }
        EXPECT_TRUE(waitForManaged(_x.waitForGameWindow(host.pid())));
        return host;
    }

    bool isManaged(platform::WindowId window) {
        std::vector<platform::WindowId> stack = _x.stackingOrder();
        return std::find(stack.begin(), stack.end(), window) != stack.end();
    }
    bool waitForManaged(platform::WindowId window) {
        return window != 0 && e2e::waitUntil([&] { return isManaged(window); }, Seconds(10));
    }

    void ask(const HostProcess& host, platform::WindowId window, const std::string& who,
             const std::string& lua, const std::string& answer) {
        ASSERT_TRUE(command(window, lua));
        ASSERT_TRUE(waitForLine(host, who, answer)) << lua << "\n" << host.console();
    }

    // The user clicks the window's taskbar button; true once the manager made it active.
    bool activate(platform::WindowId window) {
        _x.activate(window);
        return e2e::waitUntil([&] { return _x.activeWindow() == window && isOnTop(window); },
                              Seconds(10));
    }

    bool isOnTop(platform::WindowId window) { return _x.topWindow() == window; }
    // On top, and no longer in the ABOVE layer that the raise passes through.
    bool waitOnTopNotAbove(platform::WindowId window) {
        return e2e::waitUntil(
            [&] {
                return isOnTop(window) &&
                       !platform::hasWindowState(_x.display(), window, "_NET_WM_STATE_ABOVE");
            },
            Seconds(10));
    }

    // Both parts of the attention state: the urgency hint the program sets and the state the
    // manager shows for it. Mutter and metacity show the state only on a window that is not in
    // plain sight (obscured, or on another workspace); fvwm does not keep it.
    bool demandsAttention(platform::WindowId window) {
        bool managerMarks = !is(WindowManagerKind::Mutter) && !is(WindowManagerKind::Metacity) &&
                            !is(WindowManagerKind::Fvwm);
        return platform::isWindowFlashing(_x.display(), window) &&
               (!managerMarks ||
                platform::hasWindowState(_x.display(), window, "_NET_WM_STATE_DEMANDS_ATTENTION"));
    }
    bool attentionEnded(platform::WindowId window) {
        return !platform::isWindowFlashing(_x.display(), window) &&
               !platform::hasWindowState(_x.display(), window, "_NET_WM_STATE_DEMANDS_ATTENTION");
    }
    bool waitForAttention(platform::WindowId window) {
        return e2e::waitUntil([&] { return demandsAttention(window); }, Seconds(10));
    }
    bool waitForAttentionEnded(platform::WindowId window) {
        return e2e::waitUntil([&] { return attentionEnded(window); }, Seconds(10));
    }

    // Minimised: IconicState; every manager but mutter (which keeps it mapped, unpainted) also
    // unmaps it.
    bool waitMinimised(platform::WindowId window) {
        _x.minimise(window);
        return e2e::waitUntil(
            [&] {
                return platform::isWindowIconic(_x.display(), window) &&
                       (is(WindowManagerKind::Mutter) ||
                        !platform::isWindowViewable(_x.display(), window));
            },
            Seconds(10));
    }

    bool canShade() {
        return platform::windowManagerSupports(_x.display(), "_NET_WM_STATE_SHADED");
    }
    // Rolled up by the manager: mutter and xfwm4 unmap the client and keep it in NormalState,
    // openbox leaves it mapped inside a frame cut down to the title.
    bool waitShaded(platform::WindowId window) {
        _x.shade(window);
        return e2e::waitUntil(
            [&] {
                return platform::hasWindowState(_x.display(), window, "_NET_WM_STATE_SHADED") &&
                       isManaged(window);
            },
            Seconds(10));
    }
    bool waitOnOtherDesktop(platform::WindowId window) {
        _x.moveToDesktop(window, 1);
        // xfwm4, openbox and kwin unmap it, mutter keeps it mapped and leaves it unpainted.
        return e2e::waitUntil([&] { return _x.desktopOf(window) == 1ul && isManaged(window); },
                              Seconds(10));
    }

    // A window of the test's own with a "roomid", shown, managed, then withdrawn as a program
    // withdraws its window (ICCCM: unmapped, with the synthetic UnmapNotify for the manager).
    platform::WindowId createWithdrawnRoomWindow(uint32_t roomId) {
        Display* dpy = _x.display();
        Window window = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 50, 50, 0, 0, 0);
        Atom deleteWindow = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(dpy, window, &deleteWindow, 1);
        platform::setCardinalProperty(dpy, window, kRoomIdProperty, roomId);
        XMapWindow(dpy, window);
        XSync(dpy, False);
        // Shown by the manager first: mutter takes an unmap while it still maps the window
        // for its own reparenting one.
        EXPECT_TRUE(waitForManaged(window));
        EXPECT_TRUE(
            e2e::waitUntil([&] { return platform::isWindowViewable(dpy, window); }, Seconds(10)));
        XWithdrawWindow(dpy, window, DefaultScreen(dpy));
        XSync(dpy, False);
        EXPECT_TRUE(e2e::waitUntil(
            [&] { return !isManaged(window) && !platform::isWindowVisible(dpy, window); },
            Seconds(10)));
        return window;
    }

    void killAndWaitForLinkLost(HostProcess& earlier) {
        ASSERT_EQ(::kill(earlier.pid(), SIGKILL), 0);
        ASSERT_TRUE(e2e::waitUntil([&] { return !earlier.running(); }, Seconds(10)));
        ASSERT_TRUE(waitForLine(earlier, "room7", "got msgType=13", Seconds(10)));
    }
};

TEST_P(UnderWindowManagerTest, TheLobbyStartsAndItsRoomIsFoundCountedListedAndHeard) {
    HostProcess& main = startLobby("7:3");
    platform::WindowId lobby = _x.waitForGameWindow(main.pid());
    platform::WindowId room7 = waitForRoomWindow(3);
    ASSERT_NE(room7, 0ul);
    ASSERT_NO_FATAL_FAILURE(ask(main, lobby, "main",
                                "say('found', tostring(M:isSubExistByRoomId(3)), "
                                "tostring(M:isSubExistByRoomId(4)), M:getCurQuendalNum(), "
                                "tostring(M:sendMsgByUid(7, 'hi', 2)))",
                                "found true false 2 true"));
    EXPECT_TRUE(waitForLine(main, "main", "got msgType=10 length=2 msg=\"hi\" uId=7"));

    std::string list = e2e::outputOf({e2e::sendTool(), "--display", _xserver.display(), "--list"});
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 2) << list;
    EXPECT_NE(list.find("roomid=3 viewable"), std::string::npos) << list;
    EXPECT_EQ(e2e::runTool({e2e::sendTool(), "--display", _xserver.display(), "--pid",
                            std::to_string(main.pid()), "--log", "found by pid"}),
              0);
}

TEST_P(UnderWindowManagerTest, OutsideMultiWindowModeTheHostStartsAndCountsItsOwnWindow) {
    _game.writeScript("client.lua", e2e::clientNum(1) + "notice_str = 'n' mutil_enable = false");
    writeMainScript("say('count', getWin32InstanceCount())");
    HostProcess& host = startGame("plain");
    EXPECT_TRUE(waitForLine(host, "plain", "count 1")) << host.console();
    EXPECT_TRUE(host.running()) << host.console();
}

TEST_P(UnderWindowManagerTest, FlashedRoomsAndTheRaisedLobbyComeOnTopAndAttentionEndsOnActivation) {
    if (is(WindowManagerKind::Fvwm)) {
        GTEST_SKIP() << "fvwm lists _NET_RESTACK_WINDOW but raises no window on it, and its stock "
                        "UrgencyFunc focuses and raises every urgent window instead";
    }
    HostProcess& main = startLobby("7:3 8:4");
    platform::WindowId lobby = _x.waitForGameWindow(main.pid());
    platform::WindowId room7 = waitForRoomWindow(3);
    platform::WindowId room8 = waitForRoomWindow(4);
    ASSERT_TRUE(activate(lobby));

    // A uid in the table: the room raises its own window; one not in the table: the main
    // process raises the window of that room id. Neither takes the focus or stays above.
    ASSERT_NO_FATAL_FAILURE(ask(main, lobby, "main",
                                "say('flash 7', tostring(M:flashSubProcessWin(7, 3)))",
                                "flash 7 true"));
    EXPECT_TRUE(waitOnTopNotAbove(room7));
    EXPECT_TRUE(waitForAttention(room7));
    ASSERT_NO_FATAL_FAILURE(ask(main, lobby, "main",
                                "say('flash 99', tostring(M:flashSubProcessWin(99, 4)))",
                                "flash 99 true"));
    EXPECT_TRUE(waitOnTopNotAbove(room8));
    EXPECT_TRUE(waitForAttention(room8));
    EXPECT_EQ(_x.activeWindow(), lobby);
    EXPECT_FALSE(platform::hasWindowState(_x.display(), room7, "_NET_WM_STATE_ABOVE"));

    // A room flashes until it becomes the active window; the active one is not flashed (the
    // echo of the data sent after the request shows the room handled it).
    ASSERT_TRUE(activate(room7));
    EXPECT_TRUE(waitForAttentionEnded(room7));
    EXPECT_TRUE(demandsAttention(room8));
    ASSERT_NO_FATAL_FAILURE(ask(main, lobby, "main",
                                "say('again', tostring(M:flashSubProcessWin(7, 3)), "
                                "tostring(M:sendMsgByUid(7, 'after', 5)))",
                                "again true true"));
    ASSERT_TRUE(waitForLine(main, "main", "got msgType=10 length=5 msg=\"after\" uId=7"));
    EXPECT_TRUE(attentionEnded(room7));

    // The lobby raises itself above the active room without taking the focus; it is not
    // minimised, so it does not flash, and the manager marks nothing either.
    ASSERT_NO_FATAL_FAILURE(
        ask(main, lobby, "main", "M:flashSelfWin(false) say('raised')", "raised"));
    EXPECT_TRUE(waitOnTopNotAbove(lobby));
    EXPECT_EQ(_x.activeWindow(), room7);
    EXPECT_TRUE(attentionEnded(lobby));

    // flashSelfWin(true) ends the flashing at once.
    EXPECT_TRUE(demandsAttention(room8));
    ASSERT_NO_FATAL_FAILURE(
        ask(main, room8, "room8", "S:flashSelfWin(true) say('stopped')", "stopped"));
    EXPECT_TRUE(waitForAttentionEnded(room8));
}

TEST_P(UnderWindowManagerTest, AMinimisedRoomIsFoundAndFlashedBackAndAWithdrawnOneIsNot) {
    HostProcess& main = startLobby("7:3");
    platform::WindowId lobby = _x.waitForGameWindow(main.pid());
    platform::WindowId room7 = waitForRoomWindow(3);
    platform::WindowId withdrawn = createWithdrawnRoomWindow(5);
    ASSERT_TRUE(waitMinimised(room7));

    ASSERT_NO_FATAL_FAILURE(ask(main, lobby, "main",
                                "say('exist', tostring(M:isSubExistByRoomId(3)), "
                                "tostring(M:isSubExistByRoomId(5)), M:getCurQuendalNum())",
                                "exist true false 2"));
    // Not in the table: the main process brings the minimised room back itself.
    ASSERT_NO_FATAL_FAILURE(ask(main, lobby, "main",
                                "say('flash', tostring(M:flashSubProcessWin(99, 3)), "
                                "tostring(M:flashSubProcessWin(99, 5)))",
                                "flash true false"));
    EXPECT_TRUE(e2e::waitUntil(
        [&] {
            return !platform::isWindowIconic(_x.display(), room7) &&
                   platform::isWindowViewable(_x.display(), room7) && isOnTop(room7);
        },
        Seconds(10)));
    EXPECT_FALSE(platform::isWindowViewable(_x.display(), withdrawn));

    // The minimised lobby comes back on top and active (the activation's real time lets kwin's
    // focus-stealing prevention through too), so it does not flash.
    ASSERT_TRUE(waitMinimised(lobby));
    ASSERT_NO_FATAL_FAILURE(
        ask(main, lobby, "main", "M:flashSelfWin(false) say('raised')", "raised"));
    EXPECT_TRUE(e2e::waitUntil(
        [&] {
            return platform::isWindowViewable(_x.display(), lobby) && isOnTop(lobby) &&
                   _x.activeWindow() == lobby && attentionEnded(lobby);
        },
        Seconds(10)));
}

TEST_P(UnderWindowManagerTest, ANewMainClosesAMinimisedRoomAnEarlierOneLeftButNoWithdrawnWindow) {
    HostProcess& earlier = startLobby("7:3 8:4");
    platform::WindowId withdrawn = createWithdrawnRoomWindow(5);
    ASSERT_TRUE(waitMinimised(waitForRoomWindow(3)));

    ASSERT_NO_FATAL_FAILURE(killAndWaitForLinkLost(earlier));
    startMainAfterKilled(earlier);
    EXPECT_EQ(_x.closeRequestsTo(withdrawn), 0);
}

TEST_P(UnderWindowManagerTest, AShadedRoomAndOneOnAnotherWorkspaceAreFoundAndClosedAsLeftRooms) {
    if (!canShade() || _x.desktopCount() < 2) {
        GTEST_SKIP() << windowManagerName(GetParam())
                     << " offers no shading or no second workspace";
    }
    HostProcess& earlier = startLobby("7:3 8:4");
    platform::WindowId lobby = _x.waitForGameWindow(earlier.pid());
    ASSERT_TRUE(waitShaded(waitForRoomWindow(3)));
    ASSERT_TRUE(waitOnOtherDesktop(waitForRoomWindow(4)));
    ASSERT_NO_FATAL_FAILURE(ask(earlier, lobby, "main",
                                "say('exist', tostring(M:isSubExistByRoomId(3)), "
                                "tostring(M:isSubExistByRoomId(4)), M:getCurQuendalNum())",
                                "exist true true 3"));

    ASSERT_NO_FATAL_FAILURE(killAndWaitForLinkLost(earlier));
    startMainAfterKilled(earlier);
}

TEST_P(UnderWindowManagerTest, AFlashBringsARoomFromAnotherWorkspaceToTheCurrentOne) {
    if (is(WindowManagerKind::Fvwm)) {
        GTEST_SKIP() << "fvwm does not raise on _NET_RESTACK_WINDOW, and answers a room's move to "
                        "the current desk by switching to the room's desk";
    }
    if (_x.desktopCount() < 2) {
        GTEST_SKIP() << windowManagerName(GetParam()) << " offers no second workspace";
    }
    HostProcess& main = startLobby("7:3 8:4");
    platform::WindowId lobby = _x.waitForGameWindow(main.pid());
    platform::WindowId room7 = waitForRoomWindow(3);
    platform::WindowId room8 = waitForRoomWindow(4);
    ASSERT_TRUE(activate(lobby));
    ASSERT_TRUE(waitOnOtherDesktop(room7));
    ASSERT_TRUE(waitOnOtherDesktop(room8));

    // The room raises itself (uid in the table), the main process raises the other one; both
    // come to the current workspace, which stays current.
    ASSERT_NO_FATAL_FAILURE(ask(
        main, lobby, "main", "say('flash', tostring(M:flashSubProcessWin(7, 3)))", "flash true"));
    EXPECT_TRUE(e2e::waitUntil(
        [&] {
            return _x.desktopOf(room7) == _x.currentDesktop() &&
                   platform::isWindowViewable(_x.display(), room7) && isOnTop(room7);
        },
        Seconds(10)));
    ASSERT_NO_FATAL_FAILURE(ask(main, lobby, "main",
                                "say('flash 99', tostring(M:flashSubProcessWin(99, 4)))",
                                "flash 99 true"));
    EXPECT_TRUE(e2e::waitUntil(
        [&] {
            return _x.desktopOf(room8) == _x.currentDesktop() &&
                   platform::isWindowViewable(_x.display(), room8) && isOnTop(room8);
        },
        Seconds(10)));
    EXPECT_EQ(_x.currentDesktop(), 0ul);
    // Where the focus goes differs: xfwm4 leaves it on the lobby, kwin and mutter give it to a
    // room they bring over, openbox, icewm and metacity do either from run to run.
}

INSTANTIATE_TEST_SUITE_P(RealManagers, UnderWindowManagerTest,
                         ::testing::ValuesIn(allWindowManagers()),
                         [](const ::testing::TestParamInfo<WindowManagerKind>& info) {
                             return windowManagerName(info.param);
                         });

}  // namespace
