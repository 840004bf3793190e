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
        std::future<Window> window = created_.get_future();
        thread_ = std::thread([this, onDelete, listDelete] { run(onDelete, listDelete); });
        window_ = window.get();
    }
    ~WindowOwner() {
        stop_ = true;
        thread_.join();
    }
    Window window() const { return window_; }
    int deleteRequests() const { return deleteRequests_; }

private:
    void run(OnDelete onDelete, bool listDelete) {
        XTestDisplay owner;
        Window window = owner.createWindow();
        Atom deleteWindow = XInternAtom(owner.get(), "WM_DELETE_WINDOW", False);
        if (listDelete) {
            XSetWMProtocols(owner.get(), window, &deleteWindow, 1);
        }
        XSync(owner.get(), False);
        created_.set_value(window);
        auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!stop_ && std::chrono::steady_clock::now() < deadline) {
            while (XPending(owner.get()) > 0) {
                XEvent event;
                XNextEvent(owner.get(), &event);
                if (event.type == ClientMessage &&
                    static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow) {
                    ++deleteRequests_;
                    if (onDelete == OnDelete::Destroy) {
                        owner.destroyWindow(window);
                    }
                }
            }
            std::this_thread::sleep_for(5ms);
        }
    }

    std::promise<Window> created_;
    std::thread thread_;
    Window window_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> deleteRequests_{0};
};

class WindowCloseTest : public ::testing::Test {
protected:
    void SetUp() override { SKIP_WITHOUT_DISPLAY(x); }
    XTestDisplay x;
};

TEST_F(WindowCloseTest, RequestReachesTheOwnerAndTheWaitSeesTheWindowGo) {
    WindowOwner owner(WindowOwner::OnDelete::Destroy, true);
    EXPECT_EQ(platform::requestWindowClose(x.get(), owner.window()), platform::CloseRequest::Sent);
    EXPECT_TRUE(platform::waitForWindowGone(x.get(), owner.window(), 10s));
    EXPECT_EQ(owner.deleteRequests(), 1);
}

TEST_F(WindowCloseTest, CloseAndWaitReturnsWhenTheWindowIsGone) {
    WindowOwner owner(WindowOwner::OnDelete::Destroy, true);
    EXPECT_TRUE(platform::closeWindowAndWait(x.get(), owner.window(), 10s));
}

TEST_F(WindowCloseTest, WaitEndsAtTheDeadlineWhenTheOwnerKeepsItsWindow) {
    WindowOwner owner(WindowOwner::OnDelete::Ignore, true);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(platform::closeWindowAndWait(x.get(), owner.window(), 300ms));
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 10s);
    EXPECT_TRUE(waitUntil(5s, [&] { return owner.deleteRequests() == 1; }));
}

TEST_F(WindowCloseTest, WindowWithoutTheProtocolIsNotAsked) {
    WindowOwner owner(WindowOwner::OnDelete::Destroy, false);
    EXPECT_EQ(platform::requestWindowClose(x.get(), owner.window()),
              platform::CloseRequest::NotSupported);
    EXPECT_FALSE(platform::closeWindowAndWait(x.get(), owner.window(), 100ms));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(owner.deleteRequests(), 0);
}

TEST_F(WindowCloseTest, MissingWindowCountsAsGone) {
    Window window = x.createWindow();
    x.destroyWindow(window);
    EXPECT_EQ(platform::requestWindowClose(x.get(), window), platform::CloseRequest::NoWindow);
    EXPECT_TRUE(platform::waitForWindowGone(x.get(), window, 0ms));
    EXPECT_TRUE(platform::closeWindowAndWait(x.get(), window, 0ms));
}

}  // namespace
