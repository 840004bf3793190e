#include "platform/SelfProcess.h"

#include "ProcFiles.h"

namespace platform {

namespace {

constexpr size_t kMaxCommandLineBytes = 1024 * 1024;

}  // namespace

std::string ownCommandLine() {
    std::string line = readProcFile("/proc/self/cmdline", kMaxCommandLineBytes);
    if (!line.empty() && line.back() == '\0') {
        line.pop_back();
    }
    for (char& c : line) {
        if (c == '\0') {
            c = ' ';
        }
    }
    return line;
}

std::string ownExecutablePath() {
    return readProcLink("/proc/self/exe");
}

}  // namespace platform
