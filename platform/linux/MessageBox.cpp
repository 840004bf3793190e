#include "platform/MessageBox.h"

#include <utility>
#include <vector>

#include "platform/ProcessSpawn.h"

namespace platform {

namespace {

// xmessage's exit status when it cannot open its display or read its text.
constexpr int kXmessageError = 1;

}  // namespace

std::optional<ProcessHandle> startMessageBox(const std::string& title, const std::string& text,
                                             const char* displayName) {
    std::vector<std::string> argv = {"xmessage", "-title", title, "-buttons", "OK:0",
                                     "-default", "OK", "-center"};
    if (displayName != nullptr) {
        argv.insert(argv.end(), {"-display", displayName});
    }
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
    std::optional<int> code = box.exitCode();
    if (code == 0) {
        return MessageBoxResult::Ok;
    }
    return code == kXmessageError ? MessageBoxResult::Failed : MessageBoxResult::Closed;
}

MessageBoxResult showMessageBox(const std::string& title, const std::string& text,
                                const char* displayName) {
    std::optional<ProcessHandle> box = startMessageBox(title, text, displayName);
    return box ? waitForMessageBox(*box) : MessageBoxResult::Failed;
}

}  // namespace platform
