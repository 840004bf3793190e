#include "platform/WindowEnumeration.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <optional>

#include "XErrorTrap.h"
#include "XHelpers.h"
#include "XPropertyReply.h"
#include "platform/WindowProperty.h"

namespace platform {

namespace {

std::vector<Window> childrenOf(Display* display, Window parent) {
    XErrorTrap trap(display);
    Window root = 0;
    Window parentOut = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<Window> result;
    // A failed query gives an empty list, the same as a window without children.
    if (XQueryTree(display, parent, &root, &parentOut, &children, &count) != 0 && !trap.failed()) {
        result.assign(children, children + count);
    }
    if (children != nullptr) {
        XFree(children);
    }
    return result;
}

// A client is recognised by WM_STATE, which a manager sets, or by the property the caller is
// looking for, which also finds windows no manager handles.
bool isClientWindow(Display* display, Window window, Atom wmState, Atom clientProperty) {
    return XPropertyReply(display, window, wmState, AnyPropertyType, 0).ok() ||
           XPropertyReply(display, window, clientProperty, AnyPropertyType, 0).ok();
}

// The client inside a root child, as ICCCM finds it: the first window of the subtree that
// carries WM_STATE (or the marker), level by level. Managers nest differently (openbox: frame,
// client; icewm and kwin: frame, wrapper or container, client), so no depth is assumed.
std::optional<Window> clientBelow(Display* display, Window topLevel, Atom wmState, Atom marker) {
    std::vector<Window> level{topLevel};
    while (!level.empty()) {
        for (Window window : level) {
            if (isClientWindow(display, window, wmState, marker)) {
                return window;
            }
        }
        std::vector<Window> next;
        for (Window window : level) {
            std::vector<Window> children = childrenOf(display, window);
            next.insert(next.end(), children.begin(), children.end());
        }
        level = std::move(next);
    }
    return std::nullopt;
}

}  // namespace

std::vector<WindowId> topLevelWindows(Display* display, const char* clientProperty) {
    Atom wmState = existingAtom(display, "WM_STATE");
    Atom marker = clientProperty != nullptr ? existingAtom(display, clientProperty) : 0;
    std::vector<WindowId> result;
    for (Window topLevel : childrenOf(display, DefaultRootWindow(display))) {
        if (std::optional<Window> client = clientBelow(display, topLevel, wmState, marker)) {
            result.push_back(*client);
        } else if (windowExists(display, topLevel)) {
            result.push_back(topLevel);  // no manager frames it: the window is its own client
        }
    }
    return result;
}

bool isWindowViewable(Display* display, WindowId window) {
    XErrorTrap trap(display);
    XWindowAttributes attributes;
    // IsViewable requires every ancestor to be mapped as well, so a mapped window inside an
    // unmapped frame does not count.
    return XGetWindowAttributes(display, window, &attributes) != 0 && !trap.failed() &&
           attributes.map_state == IsViewable;
}

bool isWindowVisible(Display* display, WindowId window) {
    if (isWindowViewable(display, window)) {
        return true;
    }
    std::optional<long> state = windowManagerState(display, window);
    return state == NormalState || state == IconicState;
}

std::optional<pid_t> windowProcessId(Display* display, WindowId window) {
    std::optional<uint32_t> pid = getCardinalProperty(display, window, "_NET_WM_PID");
    // A stored 0 is treated like a missing property, as it names no process.
    if (!pid || *pid == 0) {
        return std::nullopt;
    }
    return static_cast<pid_t>(*pid);
}

bool ensureWindowProcessId(Display* display, WindowId window) {
    if (windowProcessId(display, window)) {
        return true;
    }
    // The value written is the caller's own process id, so this suits only windows that this
    // process created. An id already present is kept, whatever process it names.
    return setCardinalProperty(display, window, "_NET_WM_PID", static_cast<uint32_t>(getpid()));
}

std::vector<WindowId> findWindowsByProperty(Display* display, const char* name,
                                            const std::function<bool(uint32_t)>& accept,
                                            Visibility visibility) {
    std::vector<WindowId> result;
    if (existingAtom(display, name) == 0) {
        return result;  // no window can carry a property whose name was never made
    }
    for (WindowId window : topLevelWindows(display, name)) {
        std::optional<uint32_t> value = getCardinalProperty(display, window, name);
        if (!value || !accept(*value)) {
            continue;
        }
        if (visibility == Visibility::VisibleOnly && !isWindowVisible(display, window)) {
            continue;
        }
        result.push_back(window);
    }
    return result;
}

std::vector<WindowId> findWindowsWithPropertyValue(Display* display, const char* name,
                                                   uint32_t value, Visibility visibility) {
    return findWindowsByProperty(
        display, name, [value](uint32_t found) { return found == value; }, visibility);
}

}  // namespace platform
