#include "platform/FileChooser.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {

namespace {

constexpr size_t kMaxPathOutputBytes = 64 * 1024;

// The locale a child program takes its character set from, as the C library chooses it.
bool environmentLocaleIsUtf8() {
    const char* name = nullptr;
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = getenv(variable);
        if (value != nullptr && *value != '\0') {
            name = value;
            break;
        }
    }
    return name != nullptr && (strcasestr(name, "utf-8") != nullptr ||
                               strcasestr(name, "utf8") != nullptr);
}

}  // namespace

std::optional<SpawnedProcess> startImageFileChooser(const char* displayName) {
    // The filter's name keeps the full-width parentheses of the game's own dialog.
    std::vector<std::string> argv = {"zenity", "--file-selection",
                                     "--file-filter=image files\uFF08*.jpg;*.png\uFF09 | *.jpg "
                                     "*.png"};
    if (displayName != nullptr) {
        argv.push_back(std::string("--display=") + displayName);
    }
    SpawnOptions options;
    options.captureOutput = true;
    options.searchPath = true;
    // zenity refuses the filter's non-ASCII name under a locale that cannot encode it.
    if (!environmentLocaleIsUtf8()) {
        options.environment = {{"LC_ALL", "C.UTF-8"}};
    }
    return spawnProcess("zenity", argv, options);
}

std::string waitForFileChooser(SpawnedProcess& chooser) {
    std::string path = chooser.readOutput(kMaxPathOutputBytes);
    chooser.process.waitForExit();
    if (chooser.process.exitCode() != 0) {
        return std::string();
    }
    if (!path.empty() && path.back() == '\n') {
        path.pop_back();
    }
    return path;
}

std::string chooseImageFile(const char* displayName) {
    std::optional<SpawnedProcess> chooser = startImageFileChooser(displayName);
    return chooser ? waitForFileChooser(*chooser) : std::string();
}

}  // namespace platform
