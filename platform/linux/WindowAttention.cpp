#include "platform/WindowAttention.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "XErrorTrap.h"
#include "XHelpers.h"
#include "XPropertyReply.h"

namespace platform {

namespace {

constexpr long kNetWmStateRemove = 0;
constexpr long kNetWmStateAdd = 1;
// EWMH source indications, in data item 0 (_NET_ACTIVE_WINDOW) or 3 (_NET_WM_STATE)
constexpr long kSourceApplication = 1;  // a normal program
constexpr long kSourcePager = 2;        // a pager or taskbar, acting for the user

bool sendToRoot(Display* display, Window window, const char* messageType, long d0, long d1, long d2,
                long d3 = 0) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = internAtom(display, messageType);
    event.xclient.format = 32;
    event.xclient.data.l[0] = d0;
    event.xclient.data.l[1] = d1;
    event.xclient.data.l[2] = d2;
    event.xclient.data.l[3] = d3;
    XErrorTrap trap(display);
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    return !trap.failed();
}

std::vector<Atom> windowStates(Display* display, Window window) {
    XPropertyReply reply(display, window, existingAtom(display, "_NET_WM_STATE"), XA_ATOM, 1024);
    std::vector<Atom> states;
    // A missing property and one of another format both read as an empty list.
    if (reply.ok() && reply.format() == 32) {
        states.assign(reply.longs(), reply.longs() + reply.count());
    }
    return states;
}

// A window the manager handles (it carries WM_STATE) gets its state changed by a request to
// the manager; any other window, and every window on a display without a manager, gets it
// written into its own property, as EWMH asks for windows that no manager handles.
bool managedByWindowManager(Display* display, Window window) {
    // A zero-length read is enough here, since only the presence of WM_STATE matters.
    return windowManagerPresent(display) &&
           XPropertyReply(display, window, existingAtom(display, "WM_STATE"), AnyPropertyType, 0)
               .ok();
}

bool changeWindowState(Display* display, Window window, const char* stateName, bool add) {
    if (!windowExists(display, window)) {
        return false;
    }
    Atom state = internAtom(display, stateName);
    if (managedByWindowManager(display, window)) {
        return sendToRoot(display, window, "_NET_WM_STATE",
                          add ? kNetWmStateAdd : kNetWmStateRemove, static_cast<long>(state), 0,
                          kSourceApplication);
    }
    std::vector<Atom> states = windowStates(display, window);
    states.erase(std::remove(states.begin(), states.end(), state), states.end());
    if (add) {
        states.push_back(state);
    }
    std::vector<long> items(states.begin(), states.end());
    XErrorTrap trap(display);
    XChangeProperty(display, window, internAtom(display, "_NET_WM_STATE"), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(items.data()),
                    static_cast<int>(items.size()));
    return !trap.failed();
}

// Changes one flag in the existing hints and writes the whole structure back, so that the other
// hints of the window survive. A window without hints starts from a zeroed structure.
bool setUrgency(Display* display, Window window, bool urgent) {
    XErrorTrap trap(display);
    XWMHints* hints = XGetWMHints(display, window);
    XWMHints fresh{};
    XWMHints* target = hints != nullptr ? hints : &fresh;
    if (urgent) {
        target->flags |= XUrgencyHint;
    } else {
        target->flags &= ~XUrgencyHint;
    }
    XSetWMHints(display, window, target);
    // target may point into this block, so it can be freed only after XSetWMHints has used it.
    if (hints != nullptr) {
        XFree(hints);
    }
    return !trap.failed();
}

// The X server's time now: the timestamp of a property change on a window made for it. EWMH
// asks for a real time in activation requests; managers treat 0 as a buggy client's.
Time serverTime(Display* display) {
    XErrorTrap trap(display);
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    Window stamp = XCreateWindow(display, DefaultRootWindow(display), -1, -1, 1, 1, 0, 0, InputOnly,
                                 CopyFromParent, CWEventMask, &attributes);
    Atom property = internAtom(display, "_TABLEHOST_TIMESTAMP");
    XChangeProperty(display, stamp, property, XA_CARDINAL, 32, PropModeAppend, nullptr, 0);
    XSync(display, False);
    XEvent event{};
    Time time = CurrentTime;
    if (XCheckTypedWindowEvent(display, stamp, PropertyNotify, &event)) {
        time = event.xproperty.time;
    }
    XDestroyWindow(display, stamp);
    return trap.failed() ? CurrentTime : time;
}

std::optional<unsigned long> cardinalOf(Display* display, Window window, const char* name) {
    XPropertyReply reply(display, window, existingAtom(display, name), XA_CARDINAL, 1);
    if (!reply.ok() || reply.format() != 32 || reply.count() < 1) {
        return std::nullopt;
    }
    return reply.longs()[0] & 0xFFFFFFFFul;  // Xlib widens the 32-bit items with their sign
}

// The managed window on top of the manager's stacking list other than `window`; 0 when none.
Window topmostOtherClient(Display* display, Window window) {
    XPropertyReply reply(display, DefaultRootWindow(display),
                         existingAtom(display, "_NET_CLIENT_LIST_STACKING"), XA_WINDOW, 4096);
    if (!reply.ok() || reply.format() != 32) {
        return 0;
    }
    for (unsigned long i = reply.count(); i > 0; --i) {
        if (reply.longs()[i - 1] != window) {
            return reply.longs()[i - 1];
        }
    }
    return 0;
}

// A ConfigureRequest to put the window above the topmost one: a client window is not a sibling
// of the other clients (each sits in its frame), so Xlib hands the request to the manager as the
// synthetic event ICCCM describes, which managers without _NET_RESTACK_WINDOW (xfwm4) honour.
bool requestStackAboveTop(Display* display, Window window) {
    XWindowChanges changes{};
    changes.stack_mode = Above;
    unsigned int mask = CWStackMode;
    if (Window sibling = topmostOtherClient(display, window)) {
        changes.sibling = sibling;
        mask |= CWSibling;
    }
    XErrorTrap trap(display);
    Status sent = XReconfigureWMWindow(display, window, DefaultScreen(display), mask, &changes);
    return sent != 0 && !trap.failed();
}

}  // namespace

// The root property names a child window that must carry the same property naming itself. This
// second step rules out a stale root property left by a manager that has exited: if the root says
// 0x400001, window 0x400001 must say 0x400001 too.
bool windowManagerPresent(Display* display) {
    Atom check = existingAtom(display, "_NET_SUPPORTING_WM_CHECK");
    XPropertyReply rootReply(display, DefaultRootWindow(display), check, XA_WINDOW, 1);
    if (!rootReply.ok() || rootReply.format() != 32 || rootReply.count() < 1) {
        return false;
    }
    Window child = rootReply.longs()[0];
    XPropertyReply childReply(display, child, check, XA_WINDOW, 1);
    return childReply.ok() && childReply.format() == 32 && childReply.count() >= 1 &&
           childReply.longs()[0] == child;
}

bool windowManagerSupports(Display* display, const char* name) {
    Atom wanted = existingAtom(display, name);
    if (wanted == 0 || !windowManagerPresent(display)) {
        return false;
    }
    XPropertyReply reply(display, DefaultRootWindow(display),
                         existingAtom(display, "_NET_SUPPORTED"), XA_ATOM, 4096);
    return reply.ok() && reply.format() == 32 &&
           std::find(reply.longs(), reply.longs() + reply.count(), wanted) !=
               reply.longs() + reply.count();
}

// Sets both the older urgency hint and the EWMH attention state, as managers differ in which they
// heed. The steps stop at the first failure, so a false result can leave the hint set without the
// state.
bool flashWindow(Display* display, WindowId window) {
    return windowExists(display, window) && setUrgency(display, window, true) &&
           changeWindowState(display, window, "_NET_WM_STATE_DEMANDS_ATTENTION", true);
}

bool stopFlashingWindow(Display* display, WindowId window) {
    return windowExists(display, window) && setUrgency(display, window, false) &&
           changeWindowState(display, window, "_NET_WM_STATE_DEMANDS_ATTENTION", false);
}

// Looks at the urgency hint alone; the attention state in _NET_WM_STATE is not consulted.
bool isWindowFlashing(Display* display, WindowId window) {
    XErrorTrap trap(display);
    XWMHints* hints = XGetWMHints(display, window);
    bool urgent = hints != nullptr && (hints->flags & XUrgencyHint) != 0;
    if (hints != nullptr) {
        XFree(hints);
    }
    return urgent && !trap.failed();
}

bool isWindowIconic(Display* display, WindowId window) {
    return windowManagerState(display, window) == IconicState;
}

bool isWindowActive(Display* display, WindowId window) {
    if (!windowManagerPresent(display)) {
        return false;
    }
    XPropertyReply reply(display, DefaultRootWindow(display),
                         existingAtom(display, "_NET_ACTIVE_WINDOW"), XA_WINDOW, 1);
    return reply.ok() && reply.format() == 32 && reply.count() >= 1 && reply.longs()[0] == window;
}

bool restoreWindow(Display* display, WindowId window) {
    if (!windowExists(display, window)) {
        return false;
    }
    bool iconic = isWindowIconic(display, window);
    {
        XErrorTrap trap(display);
        XMapWindow(display, window);
        if (trap.failed()) {
            return false;
        }
    }
    if (iconic && windowManagerPresent(display)) {
        return sendToRoot(display, window, "_NET_ACTIVE_WINDOW", kSourceApplication,
                          static_cast<long>(serverTime(display)), 0);
    }
    return true;
}

bool moveToCurrentDesktop(Display* display, WindowId window) {
    constexpr unsigned long kAllDesktops = 0xFFFFFFFF;
    if (!managedByWindowManager(display, window)) {
        return windowExists(display, window);
    }
    std::optional<unsigned long> own = cardinalOf(display, window, "_NET_WM_DESKTOP");
    std::optional<unsigned long> current =
        cardinalOf(display, DefaultRootWindow(display), "_NET_CURRENT_DESKTOP");
    if (!own || !current || *own == *current || *own == kAllDesktops) {
        return true;
    }
    return sendToRoot(display, window, "_NET_WM_DESKTOP", static_cast<long>(*current), kSourcePager,
                      0);
}

bool raiseWindow(Display* display, WindowId window) {
    if (!windowExists(display, window)) {
        return false;
    }
    if (!managedByWindowManager(display, window)) {
        XErrorTrap trap(display);
        XRaiseWindow(display, window);
        return !trap.failed();
    }
    // The manager stacks its frames, and what it honours differs: EWMH's request to raise a
    // window without activating it is _NET_RESTACK_WINDOW, which managers that list it take
    // from a pager or taskbar (source 2; it stands here for the user's wish to see the window).
    // A plain XRaiseWindow is refused by focus-stealing prevention (kwin then marks the window
    // as demanding attention).
    if (windowManagerSupports(display, "_NET_RESTACK_WINDOW")) {
        return sendToRoot(display, window, "_NET_RESTACK_WINDOW", kSourcePager, 0, Above);
    }
    return requestStackAboveTop(display, window);
}

bool setWindowTopmost(Display* display, WindowId window, bool topmost) {
    if (!changeWindowState(display, window, "_NET_WM_STATE_ABOVE", topmost)) {
        return false;
    }
    if (topmost && !managedByWindowManager(display, window)) {
        XErrorTrap trap(display);
        XRaiseWindow(display, window);
        return !trap.failed();
    }
    return true;
}

bool hasWindowState(Display* display, WindowId window, const char* state) {
    Atom atom = existingAtom(display, state);
    std::vector<Atom> states = windowStates(display, window);
    // Atom 0 means the name was never interned on this display, so no window can have that state.
    return atom != 0 && std::find(states.begin(), states.end(), atom) != states.end();
}

bool bringWindowToFront(Display* display, WindowId window) {
    // A manager puts a window that leaves the ABOVE layer back below the active one, so the
    // raise comes last.
    return moveToCurrentDesktop(display, window) && restoreWindow(display, window) &&
           setWindowTopmost(display, window, true) && setWindowTopmost(display, window, false) &&
           raiseWindow(display, window);
}

}  // namespace platform
