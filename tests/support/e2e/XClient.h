#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "E2eSupport.h"
#include "platform/X11Types.h"

namespace e2e {

// The test's own connection to the host's X display: finds the host's windows and acts on them
// as a window manager or another program would.
class XClient {
public:
    XClient() = default;
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;
    bool open(const std::string& displayName);
    Display* display() const { return _dpy; }

    // The game window (marked as one) of the process, once it appears; 0 after the timeout.
    platform::WindowId waitForGameWindow(pid_t pid, Seconds timeout = Seconds(20));
    // A top-level window whose name is `name`, once it appears; 0 after the timeout.
    platform::WindowId waitForWindowNamed(const std::string& name, Seconds timeout);
    std::vector<platform::WindowId> windowsNamed(const std::string& name);
    // A viewable top-level window of a process running `program` (its name in /proc), once it
    // appears; 0 after the timeout.
    platform::WindowId waitForWindowOfProgram(const std::string& program, Seconds timeout);
    // The window's title (_NET_WM_NAME, else WM_NAME); empty when it has none.
    std::string windowName(platform::WindowId window);
    bool windowExists(platform::WindowId window);
    struct Geometry {
        int x = 0, y = 0, width = 0, height = 0;
    };
    std::optional<Geometry> geometry(platform::WindowId window);
    // The geometry of the root's child that holds the window: a window manager's frame around
    // it, or the window itself when it has none.
    std::optional<Geometry> outerGeometry(platform::WindowId window);

    // What a window manager reports and what a user does through it (EWMH):
    // the managed windows (carrying WM_STATE) in the X server's stacking order of their
    // frames, bottom first;
    std::vector<platform::WindowId> stackingOrder();
    // the topmost of them that is shown (viewable), 0 when none;
    platform::WindowId topWindow();
    // the active window (_NET_ACTIVE_WINDOW), 0 when none;
    platform::WindowId activeWindow();
    // a click on the window's taskbar button: activation as a taskbar asks for it;
    void activate(platform::WindowId window);
    // the minimise button: the request for IconicState (WM_CHANGE_STATE);
    void minimise(platform::WindowId window);
    // the shade (roll-up) button: _NET_WM_STATE_SHADED asked for as a pager does;
    void shade(platform::WindowId window);
    // workspaces: the window's (_NET_WM_DESKTOP), the current one, how many there are, a
    // pager moving a window to another one, and switching to one.
    std::optional<unsigned long> desktopOf(platform::WindowId window);
    std::optional<unsigned long> currentDesktop();
    unsigned long desktopCount();
    void moveToDesktop(platform::WindowId window, unsigned long desktop);
    void switchToDesktop(unsigned long desktop);

    // What a window manager does to iconify (IconicState 3) or restore (NormalState 1).
    void setWmState(platform::WindowId window, long state);
    // What a window manager sends for its close button.
    bool requestClose(platform::WindowId window);
    // Close requests (WM_DELETE_WINDOW) that reached a window of the test's own so far.
    int closeRequestsTo(platform::WindowId window);
    // A top-level window of the test's own, carrying the game-window property with `mark`.
    platform::WindowId createMarkedWindow(uint32_t mark);
    // Ends the X client that owns the window (as xkill does).
    void killClientOf(platform::WindowId window);

private:
    std::optional<unsigned long> cardinal(platform::WindowId window, const char* name);

    Display* _dpy = nullptr;
};

}  // namespace e2e
