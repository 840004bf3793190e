#pragma once

#include <string>
#include <utility>
#include <vector>

#include "WindowManager.h"

// How each window manager is started for the tests: its command line, the files of its private
// configuration (relative to its home) and what else it needs. "{home}" in an argument or a
// variable stands for the home folder.
struct WindowManagerBackend {
    const char* name;
    std::vector<std::string> argv;  // argv[0] is looked up in $PATH
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::pair<std::string, std::string>> environment;
    bool needsSessionBus = false;  // GNOME's and KDE's managers, and xfwm4's settings daemon
    int startSeconds = 20;         // kwin and mutter load much before they manage the screen
};

const WindowManagerBackend& backendOf(WindowManagerKind kind);
