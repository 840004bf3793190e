/*
 * Finds windows on an X display and acts on them over one Xlib connection, which open() stores and
 * the destructor closes, so open() must have returned true before the other calls. The waiting
 * searches repeat a lookup until it hits or the time is up, and 0 stands for no window. Reads of a
 * window's name, size and position run with X errors swallowed, because a window can vanish
 * between being listed and being queried.
 */
#include "XClient.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "WindowMarks.h"
#include "platform/WindowClose.h"
#include "platform/WindowEnumeration.h"
#include "platform/WindowProperty.h"

namespace e2e {

namespace {

// Runs a request with X errors ignored (the window may be gone meanwhile).
template <typename F>
auto ignoringXErrors(Display* dpy, F request) {
    // Errors of requests made earlier still reach the handler that was installed for them.
    XSync(dpy, False);
    auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    auto result = request();
    // Xlib reports errors late, so the server must have answered before the old handler returns; a
    // BadWindow arriving after that would go to it, and Xlib's default handler ends the process.
    XSync(dpy, False);
    XSetErrorHandler(previous);
    return result;
}

std::string utf8Property(Display* dpy, Window window, const char* name) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so at most 4096 bytes are read and a longer name is cut.
    int rc = XGetWindowProperty(dpy, window, XInternAtom(dpy, name, False), 0, 1024, False,
                                AnyPropertyType, &type, &format, &count, &after, &data);
    std::string text;
    // With format 8 the count is a number of bytes; for other formats it is not, so such a value
    // yields an empty text.
    if (rc == Success && data != nullptr && format == 8) {
        text.assign(reinterpret_cast<char*>(data), count);
    }
    if (data != nullptr) {
        XFree(data);
    }
    return text;
}

}  // namespace

XClient::~XClient() {
    if (_dpy != nullptr) {
        XCloseDisplay(_dpy);
    }
}

bool XClient::open(const std::string& displayName) {
    _dpy = XOpenDisplay(displayName.c_str());
    return _dpy != nullptr;
}

platform::WindowId XClient::waitForGameWindow(pid_t pid, Seconds timeout) {
    platform::WindowId found = 0;
    waitUntil(
        [&] {
            for (platform::WindowId window : platform::findWindowsWithPropertyValue(
                     _dpy, kGameWindowMarkProperty, kGameWindowMark)) {
                // Several processes may show marked windows, so the mark alone does not settle
                // which one is meant.
                if (platform::windowProcessId(_dpy, window) == pid) {
                    found = window;
                    return true;
                }
            }
            return false;
        },
        timeout);
    return found;
}

std::vector<platform::WindowId> XClient::windowsNamed(const std::string& name) {
    std::vector<platform::WindowId> result;
    for (platform::WindowId window : platform::topLevelWindows(_dpy)) {
        if (windowName(window) == name) {
            result.push_back(window);
        }
    }
    return result;
}

platform::WindowId XClient::waitForWindowNamed(const std::string& name, Seconds timeout) {
    platform::WindowId found = 0;
    waitUntil(
        [&] {
            std::vector<platform::WindowId> windows = windowsNamed(name);
            found = windows.empty() ? 0 : windows.front();
            return found != 0;
        },
        timeout);
    return found;
}

std::string XClient::windowName(platform::WindowId window) {
    return ignoringXErrors(_dpy, [&] {
        std::string name = utf8Property(_dpy, window, "_NET_WM_NAME");
        // The fallback also serves a _NET_WM_NAME that is present but empty or not 8-bit.
        return name.empty() ? utf8Property(_dpy, window, "WM_NAME") : name;
    });
}

bool XClient::windowExists(platform::WindowId window) {
    return ignoringXErrors(_dpy, [&] {
        XWindowAttributes attributes;
        return XGetWindowAttributes(_dpy, window, &attributes) != 0;
    });
}

std::optional<XClient::Geometry> XClient::geometry(platform::WindowId window) {
    return ignoringXErrors(_dpy, [&]() -> std::optional<Geometry> {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(_dpy, window, &attributes) == 0) {
            return std::nullopt;
        }
        Geometry g;
        Window child = 0;
        // The attributes give a position relative to the parent, which may be a window manager's
        // frame; translating the window's own corner (0, 0) to the root gives its place on the
        // screen.
        XTranslateCoordinates(_dpy, window, DefaultRootWindow(_dpy), 0, 0, &g.x, &g.y, &child);
        g.width = attributes.width;
        g.height = attributes.height;
        return g;
    });
}

void XClient::setWmState(platform::WindowId window, long state) {
    Atom wmState = XInternAtom(_dpy, "WM_STATE", False);
    // Xlib takes format 32 data as an array of long, even where long has 64 bits. The second
    // element is the icon window, here none.
    long data[2] = {state, 0};
    XChangeProperty(_dpy, window, wmState, wmState, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(data), 2);
    XFlush(_dpy);
}

bool XClient::requestClose(platform::WindowId window) {
    return platform::requestWindowClose(_dpy, window) == platform::CloseRequest::Sent;
}

platform::WindowId XClient::createMarkedWindow(uint32_t mark) {
    Window window = XCreateSimpleWindow(_dpy, DefaultRootWindow(_dpy), 0, 0, 10, 10, 0, 0, 0);
    platform::setCardinalProperty(_dpy, window, kGameWindowMarkProperty, mark);
    // Once this returns, the server has the window and its mark, so another client can find it.
    XSync(_dpy, False);
    return window;
}

void XClient::killClientOf(platform::WindowId window) {
    XKillClient(_dpy, window);
    XSync(_dpy, False);
}

}  // namespace e2e
