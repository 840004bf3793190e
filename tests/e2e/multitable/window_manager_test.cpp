// A lobby and its rooms under a real window manager (openbox), as a player runs them: where the
// flash requests and the lobby's raise put the windows in the stacking order, when the attention
// state ends, and how minimised and withdrawn room windows are found, flashed and closed.
#include "MultiTableTest.h"  // before Xlib, whose macros clash with GoogleTest's names

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>

#include <algorithm>
#include <sstream>

#include "Openbox.h"
#include "WindowMarks.h"
#include "platform/WindowAttention.h"
#include "platform/WindowEnumeration.h"
#include "platform/WindowProperty.h"

using e2e::HostProcess;
using e2e::MultiTableTest;
using e2e::Seconds;

namespace {

class UnderWindowManagerTest : public MultiTableTest {
protected:
    void SetUp() override {
        MultiTableTest::SetUp();
        ASSERT_TRUE(_openbox.start(_xserver.display())) << "cannot start openbox";
        writeMainScript(e2e::kOpenRoomsWhenAsked);
    }

    // A main process with rooms "uid:roomId ...", once every window is managed (framed, in the
    // stacking list).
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

    bool waitForManaged(platform::WindowId window) {
        return window != 0 &&
               e2e::waitUntil(
                   [&] {
                       std::vector<platform::WindowId> stack = _x.stackingOrder();
                       return std::find(stack.begin(), stack.end(), window) != stack.end();
                   },
                   Seconds(10));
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

    bool isOnTop(platform::WindowId window) {
        std::vector<platform::WindowId> stack = _x.stackingOrder();
        return !stack.empty() && stack.back() == window;
    }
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
    // manager shows for it.
    bool demandsAttention(platform::WindowId window) {
        return platform::isWindowFlashing(_x.display(), window) &&
               platform::hasWindowState(_x.display(), window, "_NET_WM_STATE_DEMANDS_ATTENTION");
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

    bool waitMinimised(platform::WindowId window) {
        _x.minimise(window);
        return e2e::waitUntil(
            [&] {
                return platform::isWindowIconic(_x.display(), window) &&
                       !platform::isWindowViewable(_x.display(), window);
            },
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
        EXPECT_TRUE(waitForManaged(window));
        XWithdrawWindow(dpy, window, DefaultScreen(dpy));
        XSync(dpy, False);
        EXPECT_TRUE(e2e::waitUntil(
            [&] {
                std::vector<platform::WindowId> stack = _x.stackingOrder();
                return std::find(stack.begin(), stack.end(), window) == stack.end() &&
                       !platform::isWindowVisible(dpy, window);
            },
            Seconds(10)));
        return window;
    }

    Openbox _openbox;
};

TEST_F(UnderWindowManagerTest, FlashedRoomsAndTheRaisedLobbyComeOnTopAndAttentionEndsOnActivation) {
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
    // minimised, so it does not flash.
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

TEST_F(UnderWindowManagerTest, AMinimisedRoomIsFoundAndFlashedBackAndAWithdrawnOneIsNot) {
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

    // The minimised lobby comes back on top and active, so it does not flash.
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

TEST_F(UnderWindowManagerTest, ANewMainClosesAMinimisedRoomAnEarlierOneLeftButNoWithdrawnWindow) {
    HostProcess& earlier = startLobby("7:3 8:4");
    platform::WindowId withdrawn = createWithdrawnRoomWindow(5);
    ASSERT_TRUE(waitMinimised(waitForRoomWindow(3)));

    ASSERT_EQ(::kill(earlier.pid(), SIGKILL), 0);
    ASSERT_TRUE(e2e::waitUntil([&] { return !earlier.running(); }, Seconds(10)));
    ASSERT_TRUE(waitForLine(earlier, "room7", "got msgType=13", Seconds(10)));

    startMainAfterKilled(earlier);
    EXPECT_EQ(_x.closeRequestsTo(withdrawn), 0);
}

}  // namespace
