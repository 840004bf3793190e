// GoogleTest comes before Xlib, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "WindowManager.h"
#include "XTestDisplay.h"
#include "platform/ProcessSpawn.h"
#include "platform/WindowAttention.h"
#include "platform/WindowEnumeration.h"

namespace {

using namespace std::chrono_literals;

// An X server of this test alone: a window manager on the shared test server would change
// what every other test sees.
class PrivateXServer {
public:
    PrivateXServer() {
        for (int number = 300 + getpid() % 200; number < 700 && _name.empty(); number += 7) {
            tryStart(number);
        }
    }
    ~PrivateXServer() {
        if (_server) {
            _server->sendSignal(SIGTERM);  // lets it remove its lock file and socket
            if (!_server->waitForExit(10s)) {
                _server->terminate();
            }
        }
    }
    const std::string& name() const { return _name; }  // empty when no server could start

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
            _server = std::move(server->process);
            _name = display;
        } else {
            server->process.terminate();  // it never served: another test took the number
            server->process.waitForExit(10s);
        }
    }

    std::optional<platform::ProcessHandle> _server;
    std::string _name;
};

// The least a window manager does for these services: it announces itself through
// _NET_SUPPORTING_WM_CHECK, lists the requests it supports in _NET_SUPPORTED, and takes the
// requests sent to the root window and the ConfigureRequests of its windows, which it records.
class FakeWindowManager {
public:
    FakeWindowManager(const std::string& displayName, const std::vector<std::string>& supported)
        : _display(XOpenDisplay(displayName.c_str())) {
        Window root = DefaultRootWindow(_display);
        Window check = XCreateSimpleWindow(_display, root, 0, 0, 1, 1, 0, 0, 0);
        Atom supporting = XInternAtom(_display, "_NET_SUPPORTING_WM_CHECK", False);
        long item = static_cast<long>(check);
        for (Window window : {root, check}) {
            XChangeProperty(_display, window, supporting, XA_WINDOW, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&item), 1);
        }
        std::vector<long> atoms;
        for (const std::string& name : supported) {
            atoms.push_back(static_cast<long>(XInternAtom(_display, name.c_str(), False)));
        }
        XChangeProperty(_display, root, XInternAtom(_display, "_NET_SUPPORTED", False), XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<unsigned char*>(atoms.data()),
                        static_cast<int>(atoms.size()));
        XSelectInput(_display, root, SubstructureRedirectMask | SubstructureNotifyMask);
        XSync(_display, False);
        _thread = std::thread([this] { run(); });
    }
    ~FakeWindowManager() {
        _stop = true;
        _thread.join();
        XCloseDisplay(_display);
    }

    struct Request {
        std::string type;
        Window window;
        long data[3];
    };

    // Waits until `count` requests came; the requests so far.
    std::vector<Request> requests(size_t count) {
        waitUntil(10s, [&] {
            std::lock_guard<std::mutex> lock(_mutex);
            return _requests.size() >= count;
        });
        std::lock_guard<std::mutex> lock(_mutex);
        return _requests;
    }

private:
    void run() {
        while (!_stop) {
            while (XPending(_display) > 0) {
                XEvent event;
                XNextEvent(_display, &event);
                if (event.type == ClientMessage) {
                    record(event.xclient);
                } else if (event.type == ConfigureRequest) {
                    const XConfigureRequestEvent& request = event.xconfigurerequest;
                    std::lock_guard<std::mutex> lock(_mutex);
                    _requests.push_back({"ConfigureRequest",
                                         request.window,
                                         {static_cast<long>(request.above), request.detail,
                                          static_cast<long>(request.value_mask)}});
                }
            }
            std::this_thread::sleep_for(2ms);
        }
    }

    void record(const XClientMessageEvent& message) {
        char* name = XGetAtomName(_display, message.message_type);
        std::lock_guard<std::mutex> lock(_mutex);
        _requests.push_back({name != nullptr ? name : "",
                             message.window,
                             {message.data.l[0], message.data.l[1], message.data.l[2]}});
        if (name != nullptr) {
            XFree(name);
        }
    }

    Display* _display;
    std::thread _thread;
    std::atomic<bool> _stop{false};
    std::mutex _mutex;
    std::vector<Request> _requests;  // guarded by _mutex
};

class WindowManagerTest : public ::testing::Test {
protected:
    // What the manager lists in _NET_SUPPORTED.
    virtual std::vector<std::string> supported() const {
        return {"_NET_RESTACK_WINDOW", "_NET_ACTIVE_WINDOW", "_NET_WM_STATE", "_NET_WM_DESKTOP"};
    }

    void SetUp() override {
        if (_server.name().empty()) {
            GTEST_SKIP() << "no private Xvfb could be started";
        }
        _manager = std::make_unique<FakeWindowManager>(_server.name(), supported());
        _display = XOpenDisplay(_server.name().c_str());
        ASSERT_NE(_display, nullptr);
        _window = XCreateSimpleWindow(_display, DefaultRootWindow(_display), 0, 0, 32, 32, 0, 0, 0);
        XSync(_display, False);
    }
    void TearDown() override {
        if (_display != nullptr) {
            XCloseDisplay(_display);
        }
        _manager.reset();
    }

    // What a window manager puts on the windows it manages.
    void markManaged(Window target, long wmStateValue = NormalState) {
        Atom wmState = XInternAtom(_display, "WM_STATE", False);
        long state[2] = {wmStateValue, 0};
        XChangeProperty(_display, target, wmState, wmState, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(state), 2);
        XSync(_display, False);
    }

    Atom atom(const char* name) { return XInternAtom(_display, name, False); }

    void setCardinal(Window target, const char* name, long value) {
        XChangeProperty(_display, target, atom(name), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&value), 1);
        XSync(_display, False);
    }

    // Checks that exactly one request came, of `type`, for our window, with `first` as its
    // first data item; returns it.
    FakeWindowManager::Request onlyRequest(const char* type, long first) {
        std::vector<FakeWindowManager::Request> requests = _manager->requests(1);
        EXPECT_EQ(requests.size(), 1u);
        if (requests.empty()) {
            return {};
        }
        EXPECT_EQ(requests[0].type, type);
        EXPECT_EQ(requests[0].window, _window);
        EXPECT_EQ(requests[0].data[0], first);
        return requests[0];
    }

    PrivateXServer _server;
    std::unique_ptr<FakeWindowManager> _manager;
    Display* _display = nullptr;
    Window _window = 0;
};

TEST_F(WindowManagerTest, IsDetectedThroughItsCheckWindow) {
    EXPECT_TRUE(platform::windowManagerPresent(_display));
}

TEST_F(WindowManagerTest, FlashOfAManagedWindowAsksTheManager) {
    markManaged(_window);
    ASSERT_TRUE(platform::flashWindow(_display, _window));
    FakeWindowManager::Request request = onlyRequest("_NET_WM_STATE", 1);  // 1: add
    EXPECT_EQ(static_cast<Atom>(request.data[1]), atom("_NET_WM_STATE_DEMANDS_ATTENTION"));
    EXPECT_TRUE(platform::isWindowFlashing(_display, _window));
    // The manager owns the state of its windows: the client does not write it.
    EXPECT_FALSE(platform::hasWindowState(_display, _window, "_NET_WM_STATE_DEMANDS_ATTENTION"));
}

TEST_F(WindowManagerTest, BringToFrontAsksForAboveThenNotAboveThenARestackWithoutTakingFocus) {
    markManaged(_window);
    ASSERT_TRUE(platform::bringWindowToFront(_display, _window));
    std::this_thread::sleep_for(100ms);  // room for a wrong fourth request to arrive
    std::vector<FakeWindowManager::Request> requests = _manager->requests(3);
    ASSERT_EQ(requests.size(), 3u);
    for (int i : {0, 1}) {
        EXPECT_EQ(requests[i].type, "_NET_WM_STATE");
        EXPECT_EQ(static_cast<Atom>(requests[i].data[1]), atom("_NET_WM_STATE_ABOVE"));
    }
    EXPECT_EQ(requests[0].data[0], 1);  // add
    EXPECT_EQ(requests[1].data[0], 0);  // remove
    // Last: leaving the ABOVE layer puts a window below the active one.
    EXPECT_EQ(requests[2].type, "_NET_RESTACK_WINDOW");
}

TEST_F(WindowManagerTest, RaiseAsksTheManagerToRestackAsATaskbarDoes) {
    markManaged(_window);
    ASSERT_TRUE(platform::raiseWindow(_display, _window));
    FakeWindowManager::Request request = onlyRequest("_NET_RESTACK_WINDOW", 2);  // 2: pager
    EXPECT_EQ(request.data[1], 0);      // no sibling: the top of the stack
    EXPECT_EQ(request.data[2], Above);  // detail
}

TEST_F(WindowManagerTest, ActiveWindowIsTheOneTheManagerNames) {
    EXPECT_FALSE(platform::isWindowActive(_display, _window));
    Atom active = atom("_NET_ACTIVE_WINDOW");
    long item = static_cast<long>(_window);
    XChangeProperty(_display, DefaultRootWindow(_display), active, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&item), 1);
    XSync(_display, False);
    EXPECT_TRUE(platform::isWindowActive(_display, _window));
}

TEST_F(WindowManagerTest, WindowTheManagerDoesNotHandleGetsItsStateWritten) {
    ASSERT_TRUE(platform::setWindowTopmost(_display, _window, true));
    EXPECT_TRUE(platform::hasWindowState(_display, _window, "_NET_WM_STATE_ABOVE"));
    std::this_thread::sleep_for(100ms);
    // Only the plain raise reaches the manager, no request about the state.
    std::vector<FakeWindowManager::Request> requests = _manager->requests(0);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].type, "ConfigureRequest");
}

TEST_F(WindowManagerTest, AMinimisedWindowIsActivatedWithTheServersTime) {
    markManaged(_window, IconicState);
    ASSERT_TRUE(platform::restoreWindow(_display, _window));
    FakeWindowManager::Request request = onlyRequest("_NET_ACTIVE_WINDOW", 1);  // 1: program
    EXPECT_NE(request.data[1], 0);  // not CurrentTime, which managers take for a buggy client
}

TEST_F(WindowManagerTest, AWindowOnAnotherWorkspaceIsAskedToTheCurrentOneFirst) {
    markManaged(_window);
    setCardinal(DefaultRootWindow(_display), "_NET_CURRENT_DESKTOP", 0);
    setCardinal(_window, "_NET_WM_DESKTOP", 1);
    ASSERT_TRUE(platform::bringWindowToFront(_display, _window));
    std::vector<FakeWindowManager::Request> requests = _manager->requests(4);
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].type, "_NET_WM_DESKTOP");
    EXPECT_EQ(requests[0].data[0], 0);  // the current one
    EXPECT_EQ(requests[0].data[1], 2);  // as a pager asks
    EXPECT_EQ(requests[3].type, "_NET_RESTACK_WINDOW");

    // A window on every workspace stays there.
    _manager.reset();
    _manager = std::make_unique<FakeWindowManager>(_server.name(), supported());
    setCardinal(_window, "_NET_WM_DESKTOP", 0xFFFFFFFF);
    ASSERT_TRUE(platform::moveToCurrentDesktop(_display, _window));
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(_manager->requests(0).empty());
}

// xfwm4 lists no _NET_RESTACK_WINDOW and ignores it.
class WindowManagerWithoutRestackTest : public WindowManagerTest {
protected:
    std::vector<std::string> supported() const override {
        return {"_NET_ACTIVE_WINDOW", "_NET_WM_STATE"};
    }
};

TEST_F(WindowManagerWithoutRestackTest, RaiseAsksToStackAboveTheTopmostManagedWindow) {
    markManaged(_window);
    Window top = XCreateSimpleWindow(_display, DefaultRootWindow(_display), 0, 0, 8, 8, 0, 0, 0);
    long stacking[2] = {static_cast<long>(top), static_cast<long>(_window)};
    XChangeProperty(_display, DefaultRootWindow(_display), atom("_NET_CLIENT_LIST_STACKING"),
                    XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(stacking), 2);
    stacking[0] = static_cast<long>(_window);  // now below the other one
    stacking[1] = static_cast<long>(top);
    XChangeProperty(_display, DefaultRootWindow(_display), atom("_NET_CLIENT_LIST_STACKING"),
                    XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(stacking), 2);
    XSync(_display, False);

    ASSERT_TRUE(platform::raiseWindow(_display, _window));
    std::vector<FakeWindowManager::Request> requests = _manager->requests(1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].type, "ConfigureRequest");
    EXPECT_EQ(requests[0].window, _window);
    EXPECT_EQ(static_cast<Window>(requests[0].data[0]), top);  // the sibling
    EXPECT_EQ(requests[0].data[1], Above);
    EXPECT_EQ(requests[0].data[2], CWSibling | CWStackMode);
}

// The same services against a real window manager: where its stacking puts the window, and what
// stays active.
class RealWindowManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (_server.name().empty()) {
            GTEST_SKIP() << "no private Xvfb could be started";
        }
        ASSERT_TRUE(_openbox.start(_server.name())) << "cannot start openbox";
        _display = XOpenDisplay(_server.name().c_str());
        ASSERT_NE(_display, nullptr);
    }
    void TearDown() override {
        if (_display != nullptr) {
            XCloseDisplay(_display);
        }
        _openbox.stop();
    }

    // A shown window, once the manager lists it.
    Window managedWindow() {
        Window window =
            XCreateSimpleWindow(_display, DefaultRootWindow(_display), 0, 0, 64, 48, 0, 0, 0);
        XMapWindow(_display, window);
        XSync(_display, False);
        EXPECT_TRUE(waitUntil(10s, [&] { return stackIndex(window) >= 0; }));
        return window;
    }
    std::vector<Window> rootWindowList(const char* name) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<Window> windows;
        if (XGetWindowProperty(_display, DefaultRootWindow(_display), atom(name), 0, 1024, False,
                               XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
            data != nullptr && format == 32) {
            const auto* items = reinterpret_cast<unsigned long*>(data);
            windows.assign(items, items + count);
        }
        if (data != nullptr) {
            XFree(data);
        }
        return windows;
    }
    // Position in _NET_CLIENT_LIST_STACKING from the top (0), -1 when not listed.
    int stackIndex(Window window) {
        std::vector<Window> stack = rootWindowList("_NET_CLIENT_LIST_STACKING");
        auto it = std::find(stack.rbegin(), stack.rend(), window);
        return it == stack.rend() ? -1 : static_cast<int>(it - stack.rbegin());
    }
    bool waitActive(Window window) {
        return waitUntil(10s, [&] { return platform::isWindowActive(_display, window); });
    }
    Atom atom(const char* name) { return XInternAtom(_display, name, False); }

    PrivateXServer _server;
    WindowManager _openbox{WindowManagerKind::Openbox};
    Display* _display = nullptr;
};

TEST_F(RealWindowManagerTest, BringToFrontPutsTheWindowAboveTheActiveOneWhichStaysActive) {
    Window below = managedWindow();
    Window active = managedWindow();
    ASSERT_TRUE(waitActive(active));  // openbox activates new windows
    ASSERT_EQ(stackIndex(active), 0);

    ASSERT_TRUE(platform::bringWindowToFront(_display, below));
    // The raise passes through the ABOVE layer; it ends on top and out of it.
    EXPECT_TRUE(waitUntil(10s, [&] {
        return stackIndex(below) == 0 &&
               !platform::hasWindowState(_display, below, "_NET_WM_STATE_ABOVE");
    }));
    EXPECT_TRUE(platform::isWindowActive(_display, active));

    // Not above: the active window raised again covers it.
    ASSERT_TRUE(platform::raiseWindow(_display, active));
    EXPECT_TRUE(waitUntil(10s, [&] { return stackIndex(active) == 0; }));
}

TEST_F(RealWindowManagerTest, AMinimisedWindowStaysVisibleAndComesBackActive) {
    Window window = managedWindow();
    Window other = managedWindow();
    ASSERT_TRUE(waitActive(other));
    XIconifyWindow(_display, window, DefaultScreen(_display));
    XSync(_display, False);
    ASSERT_TRUE(waitUntil(10s, [&] {
        return platform::isWindowIconic(_display, window) &&
               !platform::isWindowViewable(_display, window);
    }));
    EXPECT_TRUE(platform::isWindowVisible(_display, window));

    ASSERT_TRUE(platform::bringWindowToFront(_display, window));
    EXPECT_TRUE(waitUntil(10s, [&] {
        return platform::isWindowViewable(_display, window) &&
               !platform::isWindowIconic(_display, window) && stackIndex(window) == 0;
    }));
    EXPECT_TRUE(waitActive(window));
}

}  // namespace
