#pragma once

#include "platform/X11Types.h"

namespace platform {

// Drawing the user's eye to a window and bringing it forward. With a window manager the
// requests go to it as the EWMH client messages on the root window; without one (a bare X
// server) the window's own _NET_WM_STATE is edited and the stacking changed directly, so the
// effect can still be read back. Each returns false when the window does not exist.

// True when a EWMH window manager runs on the display (_NET_SUPPORTING_WM_CHECK is valid).
bool windowManagerPresent(Display* display);

// True when the running window manager lists the atom (e.g. "_NET_RESTACK_WINDOW") in
// _NET_SUPPORTED; false without a manager.
bool windowManagerSupports(Display* display, const char* name);

// Sets the urgency hint (WM_HINTS) and _NET_WM_STATE_DEMANDS_ATTENTION.
bool flashWindow(Display* display, WindowId window);

// Clears the urgency hint and _NET_WM_STATE_DEMANDS_ATTENTION.
bool stopFlashingWindow(Display* display, WindowId window);

// True while the window carries the urgency hint.
bool isWindowFlashing(Display* display, WindowId window);

// Maps the window and, when a window manager iconified it, asks for it back (activation with
// the server's current time).
bool restoreWindow(Display* display, WindowId window);

// True when the window is minimised (WM_STATE is IconicState).
bool isWindowIconic(Display* display, WindowId window);

// True when the window is the active one, the one a window manager names in
// _NET_ACTIVE_WINDOW. Without a manager no window is active.
bool isWindowActive(Display* display, WindowId window);

// Puts the window at the top of the stacking order without activating it. With a window
// manager: a _NET_RESTACK_WINDOW request as a taskbar makes it, where the manager lists that
// request, else a ConfigureRequest above the topmost managed window; without one XRaiseWindow.
bool raiseWindow(Display* display, WindowId window);

// Adds or removes _NET_WM_STATE_ABOVE (kept above other windows). Without a window manager an
// add also raises the window; a manager raises what it puts in its ABOVE layer itself.
bool setWindowTopmost(Display* display, WindowId window, bool topmost);

// True while the window carries the given _NET_WM_STATE atom, e.g. "_NET_WM_STATE_ABOVE".
bool hasWindowState(Display* display, WindowId window, const char* state);

// Asks the window manager to move the window to the current workspace when it sits on another
// one (a window on all of them stays there). False when the window does not exist.
bool moveToCurrentDesktop(Display* display, WindowId window);

// Brings the window to the top without leaving it topmost: to the current workspace, restore,
// topmost on, topmost off, raise. The keyboard focus stays where it is, unless the window was
// minimised: a manager may give it back activated.
bool bringWindowToFront(Display* display, WindowId window);

}  // namespace platform
