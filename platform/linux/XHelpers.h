#pragma once

#include <X11/Xlib.h>

namespace platform {

// The atom of a name, created when missing (for properties and messages we write).
Atom internAtom(Display* display, const char* name);
// The atom of a name, or 0 when no client has created it yet (so no window carries it).
Atom existingAtom(Display* display, const char* name);
// True while the window exists on the server.
bool windowExists(Display* display, Window window);

}  // namespace platform
