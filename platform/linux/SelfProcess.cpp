#include "platform/SelfProcess.h"

#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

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

void nameProcessAfterProgram() {
    std::string program = ownExecutablePath();
    // A file replaced while the program runs reads as "<path> (deleted)".
    const std::string deleted = " (deleted)";
    if (program.size() > deleted.size() &&
        program.compare(program.size() - deleted.size(), deleted.size(), deleted) == 0) {
        program.resize(program.size() - deleted.size());
    }
    const std::string name = program.substr(program.find_last_of('/') + 1);
    if (!name.empty()) {
        // The kernel keeps the first 15 bytes.
        prctl(PR_SET_NAME, name.c_str(), 0, 0, 0);
    }
}

bool runsThisProgramAsThisUser(pid_t pid) {
    if (pid <= 0) {
        return false;
    }
    const std::string proc = "/proc/" + std::to_string(pid);
    struct stat info {};
    // A process's /proc entry belongs to its effective user.
    if (stat(proc.c_str(), &info) != 0 || info.st_uid != geteuid()) {
        return false;
    }
    const std::string program = readProcLink(proc + "/exe");
    return !program.empty() && program == ownExecutablePath();
}

}  // namespace platform
