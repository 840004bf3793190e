/*
 * Shows a message by running xmessage as a child process and reading the button from its exit
 * status. Starting and waiting are separate steps, so a caller can keep the handle while the box
 * is open; showMessageBox() does both and blocks.
 */
#include "platform/MessageBox.h"

#include <X11/Xlib.h>

#include <utility>
#include <vector>

#include "platform/ProcessSpawn.h"

namespace platform {

namespace {

// xmessage ends with the same status when its window is closed as when it finds no display,
// so the display is tried first.
bool displayReachable(const char* displayName) {
    // Only a probe: it is closed at once, and xmessage makes its own connection.
    Display* display = XOpenDisplay(displayName);
    if (display == nullptr) {
        return false;
    }
    XCloseDisplay(display);
    return true;
}

}  // namespace

std::optional<ProcessHandle> startMessageBox(const std::string& title, const std::string& text,
                                             const char* displayName) {
    if (!displayReachable(displayName)) {
        return std::nullopt;
    }
    // "OK:0" makes the button end xmessage with status 0, which waitForMessageBox() reads as Ok.
    std::vector<std::string> argv = {"xmessage", "-title",   title, "-buttons",
                                     "OK:0",     "-default", "OK",  "-center"};
    if (displayName != nullptr) {
        argv.insert(argv.end(), {"-display", displayName});
    }
    // Has xmessage read the text from standard input, so a text starting with '-' is not taken for
    // an option.
    argv.insert(argv.end(), {"-file", "-"});
    SpawnOptions options;
    options.standardInput = text;
    options.searchPath = true;
    std::optional<SpawnedProcess> spawned = spawnProcess("xmessage", argv, options);
    if (!spawned) {
        return std::nullopt;
    }
    return std::move(spawned->process);
}

MessageBoxResult waitForMessageBox(ProcessHandle& box) {
    box.waitForExit();
    // Any other status counts as Closed, whatever ended the program.
    return box.exitCode() == 0 ? MessageBoxResult::Ok : MessageBoxResult::Closed;
}

MessageBoxResult showMessageBox(const std::string& title, const std::string& text,
                                const char* displayName) {
    std::optional<ProcessHandle> box = startMessageBox(title, text, displayName);
    return box ? waitForMessageBox(*box) : MessageBoxResult::Failed;
}

}  // namespace platform
