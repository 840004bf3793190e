/*
 * Runs one window manager as a child process on a given display and reports when it is ready for
 * use. start() writes the backend's files into the private home, starts a session bus if the
 * backend asks for one, spawns the manager, then waits until it has announced itself and put
 * WM_STATE on a probe window. The bus has to come first because its address goes into the
 * manager's environment. Each failing path of start() leaves through fail(), which records the
 * reason and calls stop(), so a false result leaves neither child running.
 */
#include "WindowManager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "WindowManagerBackends.h"
#include "platform/ProcessSpawn.h"
#include "platform/WindowAttention.h"
#include "platform/WindowProperty.h"

using namespace std::chrono_literals;

namespace {

// Replaces each "{home}" in the text: with the home /tmp/x, "{home}/icewm" becomes "/tmp/x/icewm".
// The search resumes behind the inserted path, so a home that itself contained the placeholder
// could not make the loop endless.
std::string withHome(std::string text, const std::string& home) {
    const std::string placeholder = "{home}";
    for (size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + home.size())) {
        text.replace(at, placeholder.size(), home);
    }
    return text;
}

// The first line the process writes on the pipe, within the timeout; empty when none came.
std::string firstLine(int fd, std::chrono::milliseconds timeout) {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd ready{fd, POLLIN, 0};
        // Waits in slices of 100 ms so that the deadline is looked at again; a poll interrupted by
        // a signal is retried the same way.
        if (poll(&ready, 1, 100) <= 0) {
            continue;
        }
        char c = 0;
        // One byte at a time, so nothing behind the newline is taken from the pipe. End of file
        // counts as ready for poll(), so without the break a process that died would keep this
        // loop spinning until the deadline.
        if (read(fd, &c, 1) != 1) {
            break;
        }
        if (c == '\n') {
            return line;
        }
        line += c;
    }
    return {};
}

// Does nothing when there is no process, and empties the handle at the end, so stopping twice is
// harmless. The second wait has no limit because it follows the forced end.
void stopProcess(std::optional<platform::ProcessHandle>& process) {
    if (!process) {
        return;
    }
    process->sendSignal(SIGTERM);
    if (!process->waitForExit(5s)) {
        process->terminate();
        process->waitForExit();
    }
    process.reset();
}

}  // namespace

const std::vector<WindowManagerKind>& allWindowManagers() {
    // Built on the first call and kept for the rest of the program, so callers may hold on to the
    // reference.
    static const std::vector<WindowManagerKind> kinds = {
        WindowManagerKind::Openbox, WindowManagerKind::Icewm,    WindowManagerKind::Xfwm4,
        WindowManagerKind::Mutter,  WindowManagerKind::Metacity, WindowManagerKind::Kwin,
        WindowManagerKind::Fvwm};
    return kinds;
}

const char* windowManagerName(WindowManagerKind kind) {
    return backendOf(kind).name;
}

// Returns false so that a caller can write "return fail(...)". stop() leaves _failure alone, so
// the reason, such as "Kwin: no home folder", can still be read afterwards.
bool WindowManager::fail(const std::string& why) {
    _failure = std::string(name()) + ": " + why;
    stop();
    return false;
}

// A session bus that starts no service on demand: the system's services would outlive the bus
// (kwin's request for the splash screen starts a program that waits a minute for a name) and
// none is needed, xfwm4 taking its defaults without its settings daemon.
std::string busConfiguration(const std::string& address) {
    // Naming no service directory is what keeps the bus from starting services; the policy lets
    // any client own any name and send to any other.
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>" +
           address +
           "</listen><auth>EXTERNAL</auth>"
           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
}

// The process id keeps the socket name apart from those of other test processes, the object's
// address from those of other managers alive in this one.
bool WindowManager::startSessionBus() {
    // A bus of the manager's own, on an abstract socket (no path to outgrow a long TMPDIR).
    std::string configuration = _home.write(
        "bus.conf", busConfiguration("unix:abstract=th-wm-bus-" + std::to_string(getpid()) + "-" +
                                     std::to_string(reinterpret_cast<uintptr_t>(this))));
    platform::SpawnOptions options;
    options.searchPath = true;
    options.captureOutput = true;
    options.environment = {{"HOME", _home.path()}, {"XDG_CONFIG_HOME", _home / "config"}};
    // --nofork makes the spawned process the daemon itself, so that _bus signals the right one;
    // --print-address=1 sends the address to the captured standard output.
    std::optional<platform::SpawnedProcess> bus = platform::spawnProcess(
        "dbus-daemon",
        {"dbus-daemon", "--config-file=" + configuration, "--nofork", "--print-address=1"},
        options);
    if (!bus) {
        return false;
    }
    // Stored before the address is awaited: if none comes, start() fails and stop() still finds
    // the daemon to end.
    _bus = std::move(bus->process);
    _busAddress = firstLine(bus->outputFd, 10s);
    return !_busAddress.empty();
}

bool WindowManager::start(const std::string& displayName) {
    const WindowManagerBackend& backend = backendOf(_kind);
    if (_home.path().empty()) {
        return fail("no home folder");
    }
    // Written before the spawn, since a manager reads its configuration as it starts. The texts go
    // out as they are; "{home}" is replaced only in arguments and variables.
    for (const auto& [relative, text] : backend.files) {
        _home.write(relative, text);
    }
    if (backend.needsSessionBus && !startSessionBus()) {
        return fail("no session bus (dbus-daemon)");
    }
    platform::SpawnOptions options;
    options.searchPath = true;
    options.environment = {{"DISPLAY", displayName},
                           {"HOME", _home.path()},
                           {"XDG_CONFIG_HOME", _home / "config"},
                           {"XDG_CACHE_HOME", _home / "cache"},
                           {"XDG_DATA_HOME", _home / "data"}};
    if (!_busAddress.empty()) {
        options.environment.emplace_back("DBUS_SESSION_BUS_ADDRESS", _busAddress);
    }
    for (const auto& [name, value] : backend.environment) {
        options.environment.emplace_back(name, withHome(value, _home.path()));
    }
    std::vector<std::string> argv;
    for (const std::string& argument : backend.argv) {
        argv.push_back(withHome(argument, _home.path()));
    }
    std::optional<platform::SpawnedProcess> spawned =
        platform::spawnProcess(argv.front(), argv, options);
    if (!spawned) {
        return fail("cannot run " + argv.front() + " (not installed?)");
    }
    // Has to be set before the waiting below, because waitFor() gives up as soon as running() is
    // false.
    _process = std::move(spawned->process);
    Display* display = XOpenDisplay(displayName.c_str());
    if (display == nullptr) {
        return fail("cannot open " + displayName);
    }
    // The announcement and the probe window each get the full start-up time, so a backend with 60
    // seconds may take up to 120 here.
    bool announced =
        waitFor([&] { return platform::windowManagerPresent(display); }, backend.startSeconds);
    bool ready = announced && managesNewWindows(display);
    XCloseDisplay(display);
    if (!ready) {
        // The reason is worked out before fail() runs, while _process still tells whether the
        // manager ended by itself. That is asked first, as an early end would also explain the
        // other two.
        return fail(!running()  ? "it ended at start-up"
                    : announced ? "it did not manage a new window"
                                : "it did not announce itself (_NET_SUPPORTING_WM_CHECK)");
    }
    return true;
}

bool WindowManager::running() {
    return _process && _process->isRunning();
}

bool WindowManager::waitFor(const std::function<bool()>& done, int seconds) {
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
         std::chrono::steady_clock::now() < deadline && running();) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

bool WindowManager::managesNewWindows(Display* display) {
    // Managers announce themselves before their event loop runs, and a map request that comes
    // in meanwhile may wait there for the next event. A probe window, nudged along by property
    // changes, shows when new windows are taken at once.
    Window root = DefaultRootWindow(display);
    Window probe = XCreateSimpleWindow(display, root, 0, 0, 64, 48, 0, 0, 0);
    XMapWindow(display, probe);
    Atom nudge = XInternAtom(display, "TABLEHOST_TEST_NUDGE", False);
    bool managed = waitFor(
        [&] {
            // Replacing the property with zero items still makes the server send a PropertyNotify
            // for the root, which is the nudge.
            XChangeProperty(display, root, nudge, XA_CARDINAL, 32, PropModeReplace, nullptr, 0);
            // Flushes the queued map request and property change and waits until the server has
            // handled them.
            XSync(display, False);
            return platform::hasWindowProperty(display, probe, "WM_STATE");
        },
        backendOf(_kind).startSeconds);
    XDeleteProperty(display, root, nudge);
    XDestroyWindow(display, probe);
    XSync(display, False);
    return managed;
}

void WindowManager::stop() {
    stopProcess(_process);
    stopProcess(_bus);
    // Keeps a later start() from passing on the address of a bus that has ended.
    _busAddress.clear();
}
