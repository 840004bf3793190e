/*
 * Looks at an X display from outside the tested programs and plays the user's part: it finds
 * windows, reads their names, positions and stacking, and sends the requests with which a taskbar
 * or pager drives the window manager. A successful open has to come before the other calls. Most
 * queries of single windows run through ignoringXErrors, because a window can vanish between being
 * listed and being asked about. Requests to the window manager are only sent, so a caller has to
 * wait for their effect.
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
    // The first XSync hands errors of earlier requests to the previous handler. The second makes
    // errors of this request arrive while the ignoring handler is still set; later they would
    // reach the previous one, and Xlib's default handler ends the process. The handler applies to
    // the whole process, and the request must return a value.
    XSync(dpy, False);
    auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    auto result = request();
    XSync(dpy, False);
    XSetErrorHandler(previous);
    return result;
}

std::string utf8Property(Display* dpy, Window window, const char* name) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so at most 4096 bytes are read and a longer text is cut. The
    // open type accepts both UTF8_STRING and the older STRING. A missing property also returns
    // Success, but with format 0, which the check below turns into an empty text.
    int rc = XGetWindowProperty(dpy, window, XInternAtom(dpy, name, False), 0, 1024, False,
                                AnyPropertyType, &type, &format, &count, &after, &data);
    std::string text;
    if (rc == Success && data != nullptr && format == 8) {
        text.assign(reinterpret_cast<char*>(data), count);
    }
    if (data != nullptr) {
        XFree(data);
    }
    return text;
}

std::vector<unsigned long> windowListProperty(Display* dpy, Window window, const char* name) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> items;
    if (XGetWindowProperty(dpy, window, XInternAtom(dpy, name, False), 0, 4096, False, XA_WINDOW,
                           &type, &format, &count, &after, &data) == Success &&
        data != nullptr && format == 32) {
        // Xlib delivers format 32 items as an array of long, even where long has 64 bits, so
        // reading them as 32-bit integers would split each item in two.
        const auto* longs = reinterpret_cast<unsigned long*>(data);
        items.assign(longs, longs + count);
    }
    if (data != nullptr) {
        XFree(data);
    }
    return items;
}

// A manager's client: WM_STATE NormalState or IconicState (a withdrawn window may keep
// WithdrawnState).
bool isManagedState(Display* dpy, Window window) {
    Atom wmState = XInternAtom(dpy, "WM_STATE", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool managed = false;
    // The property holds the state and an icon window; only the state matters here. A window
    // without WM_STATE returns format 0 and counts as unmanaged.
    if (XGetWindowProperty(dpy, window, wmState, 0, 2, False, wmState, &type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr && format == 32 && count >= 1) {
        long state = reinterpret_cast<long*>(data)[0];
        managed = state == NormalState || state == IconicState;
    }
    if (data != nullptr) {
        XFree(data);
    }
    return managed;
}

// Window managers listen for such requests on the root window, while the event's window field
// names the window concerned. The two substructure masks deliver it to the client that manages the
// root. The fifth data value stays 0.
void sendToRoot(Display* dpy, Window window, const char* type, long d0, long d1, long d2 = 0,
                long d3 = 0) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(dpy, type, False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = d0;
    event.xclient.data.l[1] = d1;
    event.xclient.data.l[2] = d2;
    event.xclient.data.l[3] = d3;
    XSendEvent(dpy, DefaultRootWindow(dpy), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    // Xlib buffers output, so without the flush the request could stay in this process while the
    // test waits for its effect.
    XFlush(dpy);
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
                // The mark alone is not enough when several hosts share the display. A window
                // without a known process matches no pid.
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
            // Set anew on each poll; among several windows of that name the first listed wins.
            found = windows.empty() ? 0 : windows.front();
            return found != 0;
        },
        timeout);
    return found;
}

platform::WindowId XClient::waitForWindowOfProgram(const std::string& program, Seconds timeout) {
    platform::WindowId found = 0;
    waitUntil(
        [&] {
            for (platform::WindowId window : platform::topLevelWindows(_dpy)) {
                std::optional<pid_t> pid = platform::windowProcessId(_dpy, window);
                // The kernel ends comm with a newline and cuts the name to 15 characters, so a
                // longer program name never matches. Windows not yet viewable are passed over
                // until a later poll.
                if (pid && readFile("/proc/" + std::to_string(*pid) + "/comm") == program + "\n" &&
                    platform::isWindowViewable(_dpy, window)) {
                    found = window;
                    return true;
                }
            }
            return false;
        },
        timeout);
    return found;
}

// Prefers the UTF-8 name and falls back to the older WM_NAME when that is missing or empty. A
// window that is gone gives an empty name.
std::string XClient::windowName(platform::WindowId window) {
    return ignoringXErrors(_dpy, [&] {
        std::string name = utf8Property(_dpy, window, "_NET_WM_NAME");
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
        // The position in the attributes is relative to the parent, which is a frame under many
        // window managers. Translating the window's origin gives root coordinates: a client at
        // 4,24 inside a frame at 100,50 yields 104,74.
        XTranslateCoordinates(_dpy, window, DefaultRootWindow(_dpy), 0, 0, &g.x, &g.y, &child);
        g.width = attributes.width;
        g.height = attributes.height;
        return g;
    });
}

// Climbs from parent to parent until the next one is the root, which ends at the manager's frame,
// or at the window itself when it has none. A window that vanishes on the way gives no geometry.
std::optional<XClient::Geometry> XClient::outerGeometry(platform::WindowId window) {
    Window outer = ignoringXErrors(_dpy, [&]() -> Window {
        Window current = window;
        for (;;) {
            Window root = 0, parent = 0;
            Window* children = nullptr;
            unsigned int count = 0;
            if (XQueryTree(_dpy, current, &root, &parent, &children, &count) == 0) {
                return 0;
            }
            if (children != nullptr) {
                XFree(children);
            }
            if (parent == root) {
                return current;
            }
            current = parent;
        }
    });
    return outer != 0 ? geometry(outer) : std::nullopt;
}

std::vector<platform::WindowId> XClient::stackingOrder() {
    // The X server's own order of the root's children, each frame read as its client: managers
    // do not all keep _NET_CLIENT_LIST_STACKING in that order (fluxbox, jwm).
    return ignoringXErrors(_dpy, [&] {
        // Minimised windows are included, since isManagedState accepts IconicState. The topmost
        // window comes last, which is why topWindow walks from the back.
        std::vector<platform::WindowId> managed;
        for (platform::WindowId window : platform::topLevelWindows(_dpy)) {
            if (isManagedState(_dpy, window)) {
                managed.push_back(window);
            }
        }
        return managed;
    });
}

platform::WindowId XClient::topWindow() {
    std::vector<platform::WindowId> stack = stackingOrder();
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        // Minimised windows remain in the stacking list, so the topmost entry may not be on
        // screen.
        if (ignoringXErrors(_dpy, [&] { return platform::isWindowViewable(_dpy, *it); })) {
            return *it;
        }
    }
    return 0;
}

// Gives 0 both when the manager does not publish the property and when it reports no active
// window. The root window cannot vanish, so errors need not be ignored here.
platform::WindowId XClient::activeWindow() {
    std::vector<unsigned long> items =
        windowListProperty(_dpy, DefaultRootWindow(_dpy), "_NET_ACTIVE_WINDOW");
    return items.empty() ? 0 : items.front();
}

void XClient::activate(platform::WindowId window) {
    sendToRoot(_dpy, window, "_NET_ACTIVE_WINDOW", 2, CurrentTime);  // 2: from a taskbar
}

// Asks the manager to iconify, with the same message XIconifyWindow sends.
void XClient::minimise(platform::WindowId window) {
    sendToRoot(_dpy, window, "WM_CHANGE_STATE", IconicState, 0);
}

void XClient::shade(platform::WindowId window) {
    // The 0 after the atom means no second state to change; the final 2 again names a taskbar or
    // pager as the source.
    sendToRoot(_dpy, window, "_NET_WM_STATE", 1,  // 1: add
               static_cast<long>(XInternAtom(_dpy, "_NET_WM_STATE_SHADED", False)), 0, 2);
}

std::optional<unsigned long> XClient::cardinal(platform::WindowId window, const char* name) {
    return ignoringXErrors(_dpy, [&] { return platform::getCardinalProperty(_dpy, window, name); });
}

// Desktops count from 0; EWMH uses 0xFFFFFFFF for a window shown on every desktop.
std::optional<unsigned long> XClient::desktopOf(platform::WindowId window) {
    return cardinal(window, "_NET_WM_DESKTOP");
}

std::optional<unsigned long> XClient::currentDesktop() {
    return cardinal(DefaultRootWindow(_dpy), "_NET_CURRENT_DESKTOP");
}

// 0 stands for a count that could not be read, as with a manager that does not publish it.
unsigned long XClient::desktopCount() {
    return cardinal(DefaultRootWindow(_dpy), "_NET_NUMBER_OF_DESKTOPS").value_or(0);
}

void XClient::moveToDesktop(platform::WindowId window, unsigned long desktop) {
    sendToRoot(_dpy, window, "_NET_WM_DESKTOP", static_cast<long>(desktop), 2);
}

// The request concerns the whole screen, so the root itself is the window named, and a timestamp
// takes the place of the source value.
void XClient::switchToDesktop(unsigned long desktop) {
    sendToRoot(_dpy, DefaultRootWindow(_dpy), "_NET_CURRENT_DESKTOP", static_cast<long>(desktop),
               CurrentTime);
}

void XClient::setWmState(platform::WindowId window, long state) {
    Atom wmState = XInternAtom(_dpy, "WM_STATE", False);
    // Must be an array of long, as Xlib expects for format 32. The second item is the icon window,
    // here none.
    long data[2] = {state, 0};
    XChangeProperty(_dpy, window, wmState, wmState, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(data), 2);
    XFlush(_dpy);
}

// True means only that the request went out; the window may still be open.
bool XClient::requestClose(platform::WindowId window) {
    return platform::requestWindowClose(_dpy, window) == platform::CloseRequest::Sent;
}

// Such messages reach the client that created the window, so this counts for windows made through
// this connection, as by createMarkedWindow. XSync first brings in what the server has pending.
// The loop removes the messages it checks, so a second call counts only newer requests.
int XClient::closeRequestsTo(platform::WindowId window) {
    XSync(_dpy, False);
    Atom deleteWindow = XInternAtom(_dpy, "WM_DELETE_WINDOW", False);
    int count = 0;
    XEvent event;
    while (XCheckTypedWindowEvent(_dpy, window, ClientMessage, &event)) {
        if (static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow) {
            ++count;
        }
    }
    return count;
}

// The window is never mapped, so it can be found by its mark but is not viewable. It belongs to
// this connection and goes when the display is closed. XSync makes sure that other clients can see
// window and mark on return.
platform::WindowId XClient::createMarkedWindow(uint32_t mark) {
    Window window = XCreateSimpleWindow(_dpy, DefaultRootWindow(_dpy), 0, 0, 10, 10, 0, 0, 0);
    platform::setCardinalProperty(_dpy, window, kGameWindowMarkProperty, mark);
    XSync(_dpy, False);
    return window;
}

// Cuts the whole connection of the client that created the window, not just the window. A window
// from createMarkedWindow of the same object would therefore end this connection.
void XClient::killClientOf(platform::WindowId window) {
    XKillClient(_dpy, window);
    XSync(_dpy, False);
}

}  // namespace e2e
