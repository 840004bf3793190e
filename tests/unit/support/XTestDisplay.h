#pragma once

// GoogleTest comes before Xlib, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// A connection to the test X server ($DISPLAY) and the windows a test made on it, destroyed
// with the object. Tests share the server with each other, so they look only at their own
// windows or at properties whose names include the test process's pid.
class XTestDisplay {
public:
    XTestDisplay();
    ~XTestDisplay();
    XTestDisplay(const XTestDisplay&) = delete;
    XTestDisplay& operator=(const XTestDisplay&) = delete;

    Display* get() const { return _display; }
    bool ok() const { return _display != nullptr; }

    // A plain window, a child of `parent` (0: the root window), mapped or not.
    Window createWindow(bool mapped = true, Window parent = 0);
    // Destroys a window of this connection now.
    void destroyWindow(Window window);

private:
    Display* _display;
    std::vector<Window> _windows;
};

// A property name private to this test process and call.
std::string uniquePropertyName(const char* base);

// Calls `done` every 10 ms until it returns true or `timeout` passes; its last result.
bool waitUntil(std::chrono::milliseconds timeout, const std::function<bool()>& done);

// Top-level windows whose WM_NAME is `title`.
std::vector<Window> windowsNamed(Display* display, const std::string& title);

// Of two children of the root window, the one higher in the stacking order (0: neither).
Window higherInStacking(Display* display, Window a, Window b);

#define SKIP_WITHOUT_DISPLAY(xdisplay)                       \
    do {                                                     \
        if (!(xdisplay).ok())                                \
            GTEST_SKIP() << "no X server: DISPLAY is unset"; \
    } while (0)
