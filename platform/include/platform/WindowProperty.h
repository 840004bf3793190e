#pragma once

#include <cstdint>
#include <optional>

#include "platform/X11Types.h"

namespace platform {

// 32-bit CARDINAL properties on X11 windows, named by their atom name: the marks that one
// program puts on its own window and others read across the display. Every call is made safe
// against a window that another client destroys meanwhile: it then fails (false or no value).

// Sets (replaces) the property to one 32-bit value. False when the window does not exist.
bool setCardinalProperty(Display* display, WindowId window, const char* name, uint32_t value);

// The first 32-bit value of the property; none when the window or the property is absent, or
// the property is not a 32-bit CARDINAL.
std::optional<uint32_t> getCardinalProperty(Display* display, WindowId window, const char* name);

// Removes the property. True also when it was not there; false when the window does not exist.
bool deleteWindowProperty(Display* display, WindowId window, const char* name);

// True when the window carries the property, of any type.
bool hasWindowProperty(Display* display, WindowId window, const char* name);

}  // namespace platform
