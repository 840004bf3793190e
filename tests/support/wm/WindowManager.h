#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TempDir.h"
#include "platform/ProcessHandle.h"
#include "platform/X11Types.h"

// The window managers from Debian that the tests run under. They frame, stack and activate
// differently (icewm and kwin nest the client two levels below the root, xfwm4 ignores
// _NET_RESTACK_WINDOW, kwin refuses raises that steal the focus).
enum class WindowManagerKind { Openbox, Icewm, Xfwm4, Mutter, Metacity, Kwin, Fvwm };

// Every kind, in a fixed order.
const std::vector<WindowManagerKind>& allWindowManagers();
// A short stable name, fit for a test's name: "Openbox", "Kwin", ...
const char* windowManagerName(WindowManagerKind kind);

// A real window manager on a test's private X server, for behaviour that depends on one:
// frames, stacking, activation, minimising, shading, workspaces. It runs with a home,
// configuration and cache folder of its own (neither the user's settings nor a log in their
// home come into play), on a session bus of its own where it needs one, and is stopped with
// that bus when the object goes; its X server must outlive it.
class WindowManager {
public:
    explicit WindowManager(WindowManagerKind kind = WindowManagerKind::Openbox) : _kind(kind) {}
    ~WindowManager() { stop(); }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    WindowManagerKind kind() const { return _kind; }
    const char* name() const { return windowManagerName(_kind); }

    // Starts it on the display and waits until it manages the screen (it announces itself
    // through _NET_SUPPORTING_WM_CHECK) and takes new windows; false when it did not within
    // the start-up time, with the reason in failure().
    bool start(const std::string& displayName);
    // Ends it and its session bus (SIGTERM, then SIGKILL) and waits for their end. Its windows
    // stay on the server.
    void stop();
    bool running();
    const std::string& failure() const { return _failure; }

private:
    bool startSessionBus();
    bool fail(const std::string& why);
    // Calls done every 10 ms until it holds (true), the manager ends or the time passes (false).
    bool waitFor(const std::function<bool()>& done, int seconds);
    bool managesNewWindows(Display* display);

    WindowManagerKind _kind;
    TempDir _home{"th-wm"};
    std::optional<platform::ProcessHandle> _bus;
    std::string _busAddress;
    std::optional<platform::ProcessHandle> _process;
    std::string _failure;
};
