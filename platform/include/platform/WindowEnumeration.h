#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/X11Types.h"

namespace platform {

// The top-level windows of an X display, as a desktop program sees them, in the X server's
// stacking order (bottom first): for each child of the root window, the program's window that a
// window manager has put inside it, at whatever depth (the first window of the subtree, level by
// level, that carries WM_STATE or the property named by clientProperty, which may be null), or
// the child itself when it holds none (no manager runs, or it does not manage that window).
// Windows destroyed while the list is made are left out.
std::vector<WindowId> topLevelWindows(Display* display, const char* clientProperty = nullptr);

// True when the window and all its ancestors are mapped (map state IsViewable).
bool isWindowViewable(Display* display, WindowId window);

// True for a window the user can see or get back: viewable, or held by a window manager in
// WM_STATE NormalState or IconicState while unmapped (minimised, shaded, on another workspace).
// A window that is unmapped without that state (never shown, or withdrawn by its program) is
// hidden.
bool isWindowVisible(Display* display, WindowId window);

// The process that owns the window, from _NET_WM_PID; none when the window does not say.
std::optional<pid_t> windowProcessId(Display* display, WindowId window);

// Sets _NET_WM_PID to this process unless the window already names a process.
bool ensureWindowProcessId(Display* display, WindowId window);

enum class Visibility { Any, VisibleOnly };

// Top-level windows (as above) whose 32-bit CARDINAL property `name` is set and accepted by
// `accept`, in the order of the display's stacking (bottom first).
std::vector<WindowId> findWindowsByProperty(Display* display, const char* name,
                                            const std::function<bool(uint32_t)>& accept,
                                            Visibility visibility = Visibility::Any);

// Top-level windows whose property `name` equals `value`.
std::vector<WindowId> findWindowsWithPropertyValue(Display* display, const char* name,
                                                   uint32_t value,
                                                   Visibility visibility = Visibility::Any);

}  // namespace platform
