#include "platform/WindowEnumeration.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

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
    if (XQueryTree(display, parent, &root, &parentOut, &children, &count) != 0 && !trap.failed()) {
        result.assign(children, children + count);
    }
    if (children != nullptr) {
        XFree(children);
    }
    return result;
}

bool isClientWindow(Display* display, Window window, Atom wmState, Atom clientProperty) {
    return XPropertyReply(display, window, wmState, AnyPropertyType, 0).ok() ||
           XPropertyReply(display, window, clientProperty, AnyPropertyType, 0).ok();
}

}  // namespace

std::vector<WindowId> topLevelWindows(Display* display, const char* clientProperty) {
    Atom wmState = existingAtom(display, "WM_STATE");
    Atom marker = clientProperty != nullptr ? existingAtom(display, clientProperty) : 0;
    std::vector<WindowId> result;
    for (Window topLevel : childrenOf(display, DefaultRootWindow(display))) {
        Window client = topLevel;
        if (!isClientWindow(display, topLevel, wmState, marker)) {
            for (Window child : childrenOf(display, topLevel)) {
                if (isClientWindow(display, child, wmState, marker)) {
                    client = child;
                    break;
                }
            }
        }
        if (client != topLevel || windowExists(display, topLevel)) {
            result.push_back(client);
        }
    }
    return result;
}

bool isWindowViewable(Display* display, WindowId window) {
    XErrorTrap trap(display);
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) != 0 && !trap.failed() &&
           attributes.map_state == IsViewable;
}

bool isWindowVisible(Display* display, WindowId window) {
    return isWindowViewable(display, window) || windowManagerState(display, window) == IconicState;
}

std::optional<pid_t> windowProcessId(Display* display, WindowId window) {
    std::optional<uint32_t> pid = getCardinalProperty(display, window, "_NET_WM_PID");
    if (!pid || *pid == 0) {
        return std::nullopt;
    }
    return static_cast<pid_t>(*pid);
}

bool ensureWindowProcessId(Display* display, WindowId window) {
    if (windowProcessId(display, window)) {
        return true;
    }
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
