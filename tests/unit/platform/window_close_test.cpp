// GoogleTest comes before Xlib, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "XTestDisplay.h"
#include "platform/WindowClose.h"

namespace {

using namespace std::chrono_literals;

// A window owned by a connection of its own on a thread of its own, as another program's
// window would be; it answers WM_DELETE_WINDOW by destroying itself, or ignores it.
class WindowOwner {
public:
    enum class OnDelete { Destroy, Ignore };

    WindowOwner(OnDelete onDelete, bool listDelete) {
        std::future<Window> window = _created.get_future();
        // Started in the body, when the members that run() uses are already constructed. The
        // future was taken before, and get() below blocks until the window exists, so window() is
        // valid once the constructor returns.
        _thread = std::thread([this, onDelete, listDelete] { run(onDelete, listDelete); });
        _window = window.get();
    }
    ~WindowOwner() {
        // The thread works on this object's members, so it must have ended before they are
        // destroyed.
        _stop = true;
        _thread.join();
    }
    Window window() const { return _window; }
    int deleteRequests() const { return _deleteRequests; }

private:
    void run(OnDelete onDelete, bool listDelete) {
        // The connection is opened, used and closed on this thread alone, so no Display is shared
        // between threads.
        XTestDisplay owner;
        Window window = owner.createWindow();
        Atom deleteWindow = XInternAtom(owner.get(), "WM_DELETE_WINDOW", False);
        if (listDelete) {
            XSetWMProtocols(owner.get(), window, &deleteWindow, 1);
        }
        // Other connections can find the window only after the server has handled its creation, so
        // this comes before the id is published.
        XSync(owner.get(), False);
        _created.set_value(window);
        // Bounds the thread's life even if nobody sets the stop flag.
        auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!_stop && std::chrono::steady_clock::now() < deadline) {
            // XNextEvent blocks on an empty queue; asking XPending first lets the loop come back
            // to the stop flag.
            while (XPending(owner.get()) > 0) {
                XEvent event;
                XNextEvent(owner.get(), &event);
                if (event.type == ClientMessage &&
                    static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow) {
                    // Counted before the window is destroyed, so a test that has seen the window
                    // go can read the count at once.
                    ++_deleteRequests;
                    if (onDelete == OnDelete::Destroy) {
                        owner.destroyWindow(window);
                    }
                }
            }
            std::this_thread::sleep_for(5ms);
        }
    }

    std::promise<Window> _created;
    std::thread _thread;
    Window _window = 0;
    // This flag and the counter below cross between the test's thread and the owner's, hence the
    // atomics.
    std::atomic<bool> _stop{false};
    std::atomic<int> _deleteRequests{0};
};

class WindowCloseTest : public ::testing::Test {
protected:
    void SetUp() override { SKIP_WITHOUT_DISPLAY(_x); }
    XTestDisplay _x;
};

TEST_F(WindowCloseTest, RequestReachesTheOwnerAndTheWaitSeesTheWindowGo) {
    WindowOwner owner(WindowOwner::OnDelete::Destroy, true);
    EXPECT_EQ(platform::requestWindowClose(_x.get(), owner.window()), platform::CloseRequest::Sent);
    EXPECT_TRUE(platform::waitForWindowGone(_x.get(), owner.window(), 10s));
    EXPECT_EQ(owner.deleteRequests(), 1);
}

TEST_F(WindowCloseTest, CloseAndWaitReturnsWhenTheWindowIsGone) {
    WindowOwner owner(WindowOwner::OnDelete::Destroy, true);
    EXPECT_TRUE(platform::closeWindowAndWait(_x.get(), owner.window(), 10s));
}

TEST_F(WindowCloseTest, WaitEndsAtTheDeadlineWhenTheOwnerKeepsItsWindow) {
    WindowOwner owner(WindowOwner::OnDelete::Ignore, true);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(platform::closeWindowAndWait(_x.get(), owner.window(), 300ms));
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 300ms);
    // Generous for slow machines, yet below the 20 s after which the owner's thread would end and
    // take its window along.
    EXPECT_LT(waited, 10s);
    // The owner looks at its queue only about every 5 ms, so the count may trail the request and
    // is waited for.
    EXPECT_TRUE(waitUntil(5s, [&] { return owner.deleteRequests() == 1; }));
}

TEST_F(WindowCloseTest, WindowWithoutTheProtocolIsNotAsked) {
    // The owner would destroy its window if asked, so a request sent by mistake would show in the
    // wait as well as in the count.
    WindowOwner owner(WindowOwner::OnDelete::Destroy, false);
    EXPECT_EQ(platform::requestWindowClose(_x.get(), owner.window()),
              platform::CloseRequest::NotSupported);
    EXPECT_FALSE(platform::closeWindowAndWait(_x.get(), owner.window(), 100ms));
    // Leaves time for up to ten rounds of the owner's 5 ms loop, so a stray request would have
    // been counted.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(owner.deleteRequests(), 0);
}

TEST_F(WindowCloseTest, MissingWindowCountsAsGone) {
    Window window = _x.createWindow();
    _x.destroyWindow(window);
    EXPECT_EQ(platform::requestWindowClose(_x.get(), window), platform::CloseRequest::NoWindow);
    // With no time to wait, the window still has to be looked at once before the deadline decides.
    EXPECT_TRUE(platform::waitForWindowGone(_x.get(), window, 0ms));
    EXPECT_TRUE(platform::closeWindowAndWait(_x.get(), window, 0ms));
}

}  // namespace
