// A new main process asks the visible room windows an earlier one left to close, on a private X
// server: only windows that are viewable and carry a non-zero "roomid", each waited for at most
// the given time.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "E2eSupport.h"
#include "ProcessRole.h"
#include "manager/protocol/WindowControl.h"
#include "platform/WindowProperty.h"

namespace {

using namespace std::chrono_literals;

// The windows of one X client standing in for the rooms: each accepts WM_DELETE_WINDOW, and
// those made closable destroy themselves when asked, as a room whose close script ends it.
class RoomClient {
public:
    explicit RoomClient(const std::string& displayName) : _dpy(XOpenDisplay(displayName.c_str())) {}
    ~RoomClient() {
        _stop = true;
        if (_loop.joinable()) {
            _loop.join();
        }
        if (_dpy != nullptr) {
            XCloseDisplay(_dpy);
        }
    }
    bool ok() const { return _dpy != nullptr; }

    Window create(uint32_t roomId, bool mapped, bool closable) {
        Window window = XCreateSimpleWindow(_dpy, DefaultRootWindow(_dpy), 0, 0, 10, 10, 0, 0, 0);
        Atom deleteWindow = XInternAtom(_dpy, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(_dpy, window, &deleteWindow, 1);
        platform::setCardinalProperty(_dpy, window, kRoomIdProperty, roomId);
        if (mapped) {
            XMapWindow(_dpy, window);
        }
        XSync(_dpy, False);
        if (closable) {
            _closable.insert(window);
        }
        return window;
    }
    // From now on this client answers on a thread of its own.
    void serve() {
        _loop = std::thread([this] { run(); });
    }
    std::set<Window> asked() {
        std::lock_guard<std::mutex> lock(_mutex);
        return _asked;
    }

private:
    void run() {
        pollfd p{ConnectionNumber(_dpy), POLLIN, 0};
        while (!_stop) {
            while (XPending(_dpy) > 0) {
                XEvent event;
                XNextEvent(_dpy, &event);
                if (event.type == ClientMessage) {
                    onCloseRequest(event.xclient.window);
                }
            }
            poll(&p, 1, 10);
        }
    }
    void onCloseRequest(Window window) {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _asked.insert(window);
        }
        if (_closable.count(window) != 0) {
            XDestroyWindow(_dpy, window);
            XFlush(_dpy);
        }
    }

    Display* _dpy;
    std::set<Window> _closable;
    std::thread _loop;
    std::atomic<bool> _stop{false};
    std::mutex _mutex;
    std::set<Window> _asked;
};

TEST(LeftRoomWindows, OnlyVisibleRoomWindowsAreAskedEachWithABoundedWait) {
    e2e::XServer server;
    ASSERT_TRUE(server.start());
    Display* dpy = XOpenDisplay(server.display().c_str());
    ASSERT_NE(nullptr, dpy);
    {
        RoomClient rooms(server.display());
        ASSERT_TRUE(rooms.ok());
        const Window closes = rooms.create(5, true, true);
        const Window staysOpen = rooms.create(9, true, false);
        const Window noRoom = rooms.create(0, true, true);
        const Window hidden = rooms.create(7, false, true);
        rooms.serve();

        // Returns although one window never closes: each wait is bounded.
        EXPECT_EQ(2, processrole::closeLeftRoomWindows(dpy, 300ms));

        EXPECT_EQ((std::set<Window>{closes, staysOpen}), rooms.asked());
        EXPECT_FALSE(platform::getCardinalProperty(dpy, closes, kRoomIdProperty));
        for (Window window : {staysOpen, noRoom, hidden}) {
            EXPECT_TRUE(platform::getCardinalProperty(dpy, window, kRoomIdProperty)) << window;
        }
    }
    XCloseDisplay(dpy);
}

}  // namespace
