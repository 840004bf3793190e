// GoogleTest comes before Xlib, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "XTestDisplay.h"
#include "platform/ProcessSpawn.h"
#include "platform/WindowAttention.h"

namespace {

using namespace std::chrono_literals;

// An X server of this test alone: a window manager on the shared test server would change
// what every other test sees.
class PrivateXServer {
public:
    PrivateXServer() {
        for (int number = 300 + getpid() % 200; number < 700 && name_.empty(); number += 7) {
            tryStart(number);
        }
    }
    ~PrivateXServer() {
        if (server_) {
            server_->sendSignal(SIGTERM);  // lets it remove its lock file and socket
            if (!server_->waitForExit(10s)) {
                server_->terminate();
            }
        }
    }
    const std::string& name() const { return name_; }  // empty when no server could start

private:
    void tryStart(int number) {
        std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
        struct stat info;
        if (stat(socket.c_str(), &info) == 0 || stat(lock.c_str(), &info) == 0) {
            return;
        }
        std::string display = ":" + std::to_string(number);
        platform::SpawnOptions options;
        options.searchPath = true;
        options.captureOutput = true;  // keeps its chatter out of the test's output
        std::optional<platform::SpawnedProcess> server = platform::spawnProcess(
            "Xvfb", {"Xvfb", display, "-screen", "0", "640x480x24", "-nolisten", "tcp", "-noreset"},
            options);
        if (!server) {
            return;
        }
        bool up = waitUntil(10s, [&] {
            if (!server->process.isRunning()) {
                return true;
            }
            Display* probe = XOpenDisplay(display.c_str());
            if (probe != nullptr) {
                XCloseDisplay(probe);
            }
            return probe != nullptr;
        });
        if (up && server->process.isRunning()) {
            server_ = std::move(server->process);
            name_ = display;
        } else {
            server->process.terminate();  // it never served: another test took the number
            server->process.waitForExit(10s);
        }
    }

    std::optional<platform::ProcessHandle> server_;
    std::string name_;
};

// The least a window manager does for these services: it announces itself through
// _NET_SUPPORTING_WM_CHECK and takes the requests sent to the root window, which it records.
class FakeWindowManager {
public:
    explicit FakeWindowManager(const std::string& displayName)
        : display_(XOpenDisplay(displayName.c_str())) {
        Window root = DefaultRootWindow(display_);
        Window check = XCreateSimpleWindow(display_, root, 0, 0, 1, 1, 0, 0, 0);
        Atom supporting = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
        long item = static_cast<long>(check);
        for (Window window : {root, check}) {
            XChangeProperty(display_, window, supporting, XA_WINDOW, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&item), 1);
        }
        XSelectInput(display_, root, SubstructureRedirectMask | SubstructureNotifyMask);
        XSync(display_, False);
        thread_ = std::thread([this] { run(); });
    }
    ~FakeWindowManager() {
        stop_ = true;
        thread_.join();
        XCloseDisplay(display_);
    }

    struct Request {
        std::string type;
        Window window;
        long data[3];
    };

    // Waits until `count` requests came; the requests so far.
    std::vector<Request> requests(size_t count) {
        waitUntil(10s, [&] {
            std::lock_guard<std::mutex> lock(mutex_);
            return requests_.size() >= count;
        });
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    void run() {
        while (!stop_) {
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == ClientMessage) {
                    record(event.xclient);
                }
            }
            std::this_thread::sleep_for(2ms);
        }
    }

    void record(const XClientMessageEvent& message) {
        char* name = XGetAtomName(display_, message.message_type);
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back({name != nullptr ? name : "",
                             message.window,
                             {message.data.l[0], message.data.l[1], message.data.l[2]}});
        if (name != nullptr) {
            XFree(name);
        }
    }

    Display* display_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Request> requests_;  // guarded by mutex_
};

class WindowManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (server.name().empty()) {
            GTEST_SKIP() << "no private Xvfb could be started";
        }
        manager = std::make_unique<FakeWindowManager>(server.name());
        display = XOpenDisplay(server.name().c_str());
        ASSERT_NE(display, nullptr);
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 32, 32, 0, 0, 0);
        XSync(display, False);
    }
    void TearDown() override {
        if (display != nullptr) {
            XCloseDisplay(display);
        }
        manager.reset();
    }

    // What a window manager puts on the windows it manages.
    void markManaged(Window target) {
        Atom wmState = XInternAtom(display, "WM_STATE", False);
        long state[2] = {NormalState, 0};
        XChangeProperty(display, target, wmState, wmState, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(state), 2);
        XSync(display, False);
    }

    Atom atom(const char* name) { return XInternAtom(display, name, False); }

    // Checks that exactly one request came, of `type`, for our window, with `first` as its
    // first data item; returns it.
    FakeWindowManager::Request onlyRequest(const char* type, long first) {
        std::vector<FakeWindowManager::Request> requests = manager->requests(1);
        EXPECT_EQ(requests.size(), 1u);
        if (requests.empty()) {
            return {};
        }
        EXPECT_EQ(requests[0].type, type);
        EXPECT_EQ(requests[0].window, window);
        EXPECT_EQ(requests[0].data[0], first);
        return requests[0];
    }

    PrivateXServer server;
    std::unique_ptr<FakeWindowManager> manager;
    Display* display = nullptr;
    Window window = 0;
};

TEST_F(WindowManagerTest, IsDetectedThroughItsCheckWindow) {
    EXPECT_TRUE(platform::windowManagerPresent(display));
}

TEST_F(WindowManagerTest, FlashOfAManagedWindowAsksTheManager) {
    markManaged(window);
    ASSERT_TRUE(platform::flashWindow(display, window));
    FakeWindowManager::Request request = onlyRequest("_NET_WM_STATE", 1);  // 1: add
    EXPECT_EQ(static_cast<Atom>(request.data[1]), atom("_NET_WM_STATE_DEMANDS_ATTENTION"));
    EXPECT_TRUE(platform::isWindowFlashing(display, window));
    // The manager owns the state of its windows: the client does not write it.
    EXPECT_FALSE(platform::hasWindowState(display, window, "_NET_WM_STATE_DEMANDS_ATTENTION"));
}

TEST_F(WindowManagerTest, BringToFrontAsksForAboveThenNotAboveWithoutTakingFocus) {
    markManaged(window);
    ASSERT_TRUE(platform::bringWindowToFront(display, window));
    std::this_thread::sleep_for(100ms);  // room for a wrong third request to arrive
    std::vector<FakeWindowManager::Request> requests = manager->requests(2);
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.type, "_NET_WM_STATE");
        EXPECT_EQ(static_cast<Atom>(request.data[1]), atom("_NET_WM_STATE_ABOVE"));
    }
    EXPECT_EQ(requests[0].data[0], 1);  // add
    EXPECT_EQ(requests[1].data[0], 0);  // remove
}

TEST_F(WindowManagerTest, RaiseAsksTheManagerToActivateTheWindow) {
    markManaged(window);
    ASSERT_TRUE(platform::raiseWindow(display, window));
    onlyRequest("_NET_ACTIVE_WINDOW", 1);  // 1: from a normal program
}

TEST_F(WindowManagerTest, WindowTheManagerDoesNotHandleGetsItsStateWritten) {
    ASSERT_TRUE(platform::setWindowTopmost(display, window, true));
    EXPECT_TRUE(platform::hasWindowState(display, window, "_NET_WM_STATE_ABOVE"));
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(manager->requests(0).empty());
}

}  // namespace
