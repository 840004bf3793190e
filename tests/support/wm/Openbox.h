#pragma once

#include <functional>
#include <optional>
#include <string>

#include "TempDir.h"
#include "platform/ProcessHandle.h"
#include "platform/X11Types.h"

// A real window manager (openbox) on a test's private X server, for behaviour that depends on
// one: frames, stacking, activation, minimising. It runs with a configuration and cache folder
// of its own (so neither the user's settings nor a log in their home come into play) and is
// stopped when the object goes; its X server must outlive it.
class Openbox {
public:
    Openbox() = default;
    ~Openbox() { stop(); }
    Openbox(const Openbox&) = delete;
    Openbox& operator=(const Openbox&) = delete;

    // Starts it on the display and waits until it manages the screen (it announces itself
    // through _NET_SUPPORTING_WM_CHECK) and takes new windows; false when it did not within
    // a few seconds.
    bool start(const std::string& displayName);
    // Ends it (SIGTERM, then SIGKILL) and waits for its end. Its windows stay on the server.
    void stop();

private:
    // Calls done every 10 ms until it holds (true), the process ends or 10 s pass (false).
    bool waitFor(const std::function<bool()>& done);
    bool managesNewWindows(Display* display);

    TempDir _home{"th-openbox"};
    std::optional<platform::ProcessHandle> _process;
};
