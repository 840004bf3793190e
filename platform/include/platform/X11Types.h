#pragma once

// The two X11 types the desktop services take, without pulling <X11/Xlib.h> and its macros
// (None, Bool, Status, True, ...) into every file that uses them. Both match Xlib's own
// definitions, so a Display* or Window from Xlib or GLFW passes straight through.
typedef struct _XDisplay Display;

namespace platform {

// An X11 window id (Xlib's Window, an XID).
using WindowId = unsigned long;

}  // namespace platform
