// tablehost-send: talks to running game windows through their inbox.
//
//   tablehost-send [--display NAME] (--window ID | --pid PID) --log TEXT
//   tablehost-send [--display NAME] (--window ID | --pid PID) --command ID [--high N]
//   tablehost-send [--display NAME] (--window ID | --pid PID) --drop PATH
//   tablehost-send [--display NAME] --list
//
// Exit status: 0 sent (or listed), 1 no such window or the send failed, 2 bad usage.
#include <X11/Xlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "WindowMarks.h"
#include "platform/WindowEnumeration.h"
#include "platform/WindowInbox.h"
#include "platform/WindowProperty.h"

namespace {

// The exit statuses for failure and bad usage, which scripts can tell apart.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// The parsed command line. An empty optional means the flag was not given, so a value of 0 stays
// distinct from no value; parseOptions counts the filled ones to check the combination.
struct Options {
    const char* display = nullptr;
    std::optional<platform::WindowId> window;
    std::optional<pid_t> pid;
    std::optional<std::string> log;
    std::optional<uint32_t> command;
    uint32_t high = 0;
    std::optional<std::string> drop;
    bool list = false;
};

int usage() {
    std::fputs(
        "usage: tablehost-send [--display NAME] (--window ID | --pid PID) --log TEXT\n"
        "       tablehost-send [--display NAME] (--window ID | --pid PID) --command ID "
        "[--high N]\n"
        "       tablehost-send [--display NAME] (--window ID | --pid PID) --drop PATH\n"
        "       tablehost-send [--display NAME] --list\n",
        stderr);
    return kExitUsage;
}

// A whole number in decimal or 0x hexadecimal, at most `max`.
std::optional<unsigned long> parseNumber(const char* text, unsigned long max) {
    // strtoul reports overflow only through errno and doesn't clear it on success, so an old error
    // would look like a new one.
    errno = 0;
    char* end = nullptr;
    unsigned long value = std::strtoul(text, &end, 0);
    // Refuses overflow, text without digits, trailing characters ("12abc" stops at "a") and a
    // leading minus, which strtoul would accept and wrap to a large value. With max 0xffff,
    // "65536" is refused too.
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-' || value > max) {
        return std::nullopt;
    }
    return value;
}

bool parseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string flag = argv[i];
        // The one flag without a value, so it is handled before the check that another argument
        // follows.
        if (flag == "--list") {
            options.list = true;
            continue;
        }
        if (i + 1 >= argc) {
            return false;
        }
        // Taken whatever it looks like, so a log text may begin with "--".
        const char* value = argv[++i];
        // Set inside the conditions below: a number that doesn't parse makes its branch fail and
        // ends in the final return false, like an unknown flag.
        std::optional<unsigned long> number;
        if (flag == "--display") {
            options.display = value;
        } else if (flag == "--log") {
            options.log = value;
        } else if (flag == "--drop") {
            options.drop = value;
        } else if (flag == "--window" && (number = parseNumber(value, 0xffffffffUL))) {
            options.window = *number;
        } else if (flag == "--pid" && (number = parseNumber(value, 0x7fffffffUL))) {
            options.pid = static_cast<pid_t>(*number);
        } else if (flag == "--command" && (number = parseNumber(value, 0xffff))) {
            options.command = static_cast<uint32_t>(*number);
        } else if (flag == "--high" && (number = parseNumber(value, 0xffff))) {
            options.high = static_cast<uint32_t>(*number);
        } else {
            return false;
        }
    }
    // Each has_value() adds 0 or 1, so a repeated flag counts once and its last value is kept.
    int messages = options.log.has_value() + options.command.has_value() + options.drop.has_value();
    int targets = options.window.has_value() + options.pid.has_value();
    // The functions below rely on this: unless listing, exactly one message and exactly one target
    // are set.
    return options.list ? messages == 0 && targets == 0 : messages == 1 && targets == 1;
}

// Finds windows by the mark in their property, not by title.
std::vector<platform::WindowId> gameWindows(Display* display) {
    return platform::findWindowsWithPropertyValue(display, kGameWindowMarkProperty,
                                                  kGameWindowMark);
}

int listGameWindows(Display* display) {
    for (platform::WindowId window : gameWindows(display)) {
        std::optional<pid_t> pid = platform::windowProcessId(display, window);
        std::optional<uint32_t> room =
            platform::getCardinalProperty(display, window, kRoomIdProperty);
        // A missing pid or room prints as 0. The room goes through int32_t to restore its sign: a
        // stored 0xffffffff prints as -1.
        std::printf("0x%lx pid=%ld roomid=%ld %s\n", window, pid ? static_cast<long>(*pid) : 0L,
                    room ? static_cast<long>(static_cast<int32_t>(*room)) : 0L,
                    platform::isWindowViewable(display, window) ? "viewable" : "hidden");
    }
    return 0;
}

std::optional<platform::WindowId> targetWindow(Display* display, const Options& options) {
    if (options.window) {
        // An ID given by the user is taken as it is, without looking for the game mark.
        return options.window;
    }
    for (platform::WindowId window : gameWindows(display)) {
        // A window without a known pid gives an empty optional, which never equals the requested
        // one. If a process has several marked windows, the first listed is used.
        if (platform::windowProcessId(display, window) == options.pid) {
            return window;
        }
    }
    return std::nullopt;
}

bool send(Display* display, platform::WindowId window, const Options& options) {
    if (options.log) {
        return platform::sendDebugLogText(display, window, *options.log);
    }
    if (options.command) {
        // Packs two 16-bit values into one: high 2 and command 5 give 0x20005. parseOptions limits
        // both to 0xffff, so neither spills into the other half.
        return platform::sendMenuCommand(display, window, options.high << 16 | *options.command);
    }
    // With neither a log text nor a command, the drop path must be set, so it can be read without
    // a check.
    return platform::sendDroppedFile(display, window, *options.drop);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, options)) {
        return usage();
    }
    // Without --display the name is null, and Xlib then uses $DISPLAY; XDisplayName gives the name
    // that was tried for the message.
    Display* display = XOpenDisplay(options.display);
    if (display == nullptr) {
        std::fprintf(stderr, "tablehost-send: cannot open display %s\n",
                     XDisplayName(options.display));
        return kExitFailed;
    }
    int status = 0;
    if (options.list) {
        status = listGameWindows(display);
    } else if (std::optional<platform::WindowId> window = targetWindow(display, options)) {
        if (!send(display, *window, options)) {
            std::fprintf(stderr, "tablehost-send: could not send to window 0x%lx\n", *window);
            status = kExitFailed;
        }
    } else {
        // Only a search by pid can end here, since a given window ID is always returned, so pid
        // holds a value.
        std::fprintf(stderr, "tablehost-send: no game window of process %ld\n",
                     static_cast<long>(*options.pid));
        status = kExitFailed;
    }
    // Failures after the connection opened set status instead of returning, so that they all pass
    // through this close.
    XCloseDisplay(display);
    return status;
}
