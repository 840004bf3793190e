#include "platform/FileChooser.h"

#include <vector>

namespace platform {

namespace {

constexpr size_t kMaxPathOutputBytes = 64 * 1024;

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
