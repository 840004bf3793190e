#include "Openbox.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "platform/ProcessSpawn.h"
#include "platform/WindowAttention.h"
#include "platform/WindowProperty.h"

using namespace std::chrono_literals;

bool Openbox::start(const std::string& displayName) {
    if (_home.path().empty()) {
        return false;
    }
    // Openbox's own defaults and an empty menu (the system's configuration names a generated
    // menu that may be missing, and openbox complains on every start).
    _home.write("config/openbox/rc.xml",
                "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">"
                "<menu><file>menu.xml</file></menu></openbox_config>\n");
    _home.write("config/openbox/menu.xml",
                "<openbox_menu xmlns=\"http://openbox.org/3.4/menu\"></openbox_menu>\n");
    platform::SpawnOptions options;
    options.searchPath = true;
    options.environment = {{"DISPLAY", displayName},
                           {"HOME", _home.path()},
                           {"XDG_CONFIG_HOME", _home / "config"},
                           {"XDG_CACHE_HOME", _home / "cache"},
                           {"XDG_DATA_HOME", _home / "data"}};
    std::optional<platform::SpawnedProcess> spawned =
        platform::spawnProcess("openbox", {"openbox", "--sm-disable"}, options);
    if (!spawned) {
        return false;
    }
    _process = std::move(spawned->process);
    Display* display = XOpenDisplay(displayName.c_str());
    bool ready = display != nullptr &&
                 waitFor([&] { return platform::windowManagerPresent(display); }) &&
                 managesNewWindows(display);
    if (display != nullptr) {
        XCloseDisplay(display);
    }
    if (!ready) {
        stop();
    }
    return ready;
}

bool Openbox::waitFor(const std::function<bool()>& done) {
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         std::chrono::steady_clock::now() < deadline && _process->isRunning();) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

bool Openbox::managesNewWindows(Display* display) {
    // Openbox announces itself before its event loop runs, and a map request that comes in
    // meanwhile may wait there for the next event. A probe window, nudged along by property
    // changes, shows when new windows are taken at once.
    Window root = DefaultRootWindow(display);
    Window probe = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    XMapWindow(display, probe);
    Atom nudge = XInternAtom(display, "TABLEHOST_TEST_NUDGE", False);
    bool managed = waitFor([&] {
        XChangeProperty(display, root, nudge, XA_CARDINAL, 32, PropModeReplace, nullptr, 0);
        XSync(display, False);
        return platform::hasWindowProperty(display, probe, "WM_STATE");
    });
    XDeleteProperty(display, root, nudge);
    XDestroyWindow(display, probe);
    XSync(display, False);
    return managed;
}

void Openbox::stop() {
    if (!_process) {
        return;
    }
    _process->sendSignal(SIGTERM);
    if (!_process->waitForExit(5s)) {
        _process->terminate();
        _process->waitForExit();
    }
    _process.reset();
}
