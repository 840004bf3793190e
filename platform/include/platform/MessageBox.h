#pragma once

#include <optional>
#include <string>

#include "platform/ProcessHandle.h"

namespace platform {

// A modal message with a title, a text and one OK button, shown by xmessage. The text goes to
// xmessage's standard input, never onto its command line, so no text is read as an option.

enum class MessageBoxResult {
    Ok,      // the user pressed OK
    Closed,  // the box went away otherwise (closed by the window manager, or killed)
    Failed,  // no box could be shown (xmessage missing, no display)
};

// Starts the box without waiting; displayName null means $DISPLAY. None when the display
// cannot be opened or xmessage could not be started.
std::optional<ProcessHandle> startMessageBox(const std::string& title, const std::string& text,
                                             const char* displayName = nullptr);

// Waits until the started box is gone.
MessageBoxResult waitForMessageBox(ProcessHandle& box);

// Shows the box and returns when the user has closed it.
MessageBoxResult showMessageBox(const std::string& title, const std::string& text,
                                const char* displayName = nullptr);

}  // namespace platform
