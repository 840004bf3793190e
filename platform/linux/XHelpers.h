#pragma once

#include <X11/Xlib.h>

#include <optional>

namespace platform {

// The atom of a name, created when missing (for properties and messages we write).
Atom internAtom(Display* display, const char* name);
// The atom of a name, or 0 when no client has created it yet (so no window carries it).
Atom existingAtom(Display* display, const char* name);
// True while the window exists on the server.
bool windowExists(Display* display, Window window);
// The ICCCM state a window manager put on its client (NormalState, IconicState, ...), from
// WM_STATE; none when the window carries no WM_STATE (no manager handles it, or it withdrew).
std::optional<long> windowManagerState(Display* display, Window window);

}  // namespace platform
