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
    explicit RoomClient(const std::string& displayName) : dpy(XOpenDisplay(displayName.c_str())) {}
    ~RoomClient() {
        stop = true;
        if (loop.joinable()) {
            loop.join();
        }
        if (dpy != nullptr) {
            XCloseDisplay(dpy);
        }
    }
    bool ok() const { return dpy != nullptr; }

    Window create(uint32_t roomId, bool mapped, bool closable) {
        Window window = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 10, 10, 0, 0, 0);
        Atom deleteWindow = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(dpy, window, &deleteWindow, 1);
        platform::setCardinalProperty(dpy, window, kRoomIdProperty, roomId);
        if (mapped) {
            XMapWindow(dpy, window);
        }
        XSync(dpy, False);
        if (closable) {
            closable_.insert(window);
        }
        return window;
    }
    // From now on this client answers on a thread of its own.
    void serve() {
        loop = std::thread([this] { run(); });
    }
    std::set<Window> asked() {
        std::lock_guard<std::mutex> lock(mutex);
        return asked_;
    }

private:
    void run() {
        pollfd p{ConnectionNumber(dpy), POLLIN, 0};
        while (!stop) {
            while (XPending(dpy) > 0) {
                XEvent event;
                XNextEvent(dpy, &event);
                if (event.type == ClientMessage) {
                    onCloseRequest(event.xclient.window);
                }
            }
            poll(&p, 1, 10);
        }
    }
    void onCloseRequest(Window window) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            asked_.insert(window);
        }
        if (closable_.count(window) != 0) {
            XDestroyWindow(dpy, window);
            XFlush(dpy);
        }
    }

    Display* dpy;
    std::set<Window> closable_;
    std::thread loop;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::set<Window> asked_;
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
