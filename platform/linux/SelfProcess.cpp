#include "platform/SelfProcess.h"

#include <dirent.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>

#include "ProcFiles.h"

namespace platform {

namespace {

constexpr size_t kMaxCommandLineBytes = 1024 * 1024;

// The pid a /proc entry names; 0 for the entries that are no process.
pid_t processOfEntry(const char* name) {
    for (const char* c = name; *c != '\0'; ++c) {
        if (!std::isdigit(static_cast<unsigned char>(*c))) {
            return 0;
        }
    }
    return static_cast<pid_t>(std::atol(name));
}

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

std::vector<pid_t> copiesOfThisProgramHoldingSocket(ino_t inode) {
    std::vector<pid_t> holders;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return holders;
    }
    // Only copies of this program have their descriptors read: few processes with few each.
    while (dirent* entry = readdir(proc)) {
        const pid_t pid = processOfEntry(entry->d_name);
        if (pid > 0 && runsThisProgramAsThisUser(pid) && holdsSocket(pid, inode)) {
            holders.push_back(pid);
        }
    }
    closedir(proc);
    return holders;
}

bool holdsSocket(pid_t pid, ino_t inode) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    const std::string wanted = "socket:[" + std::to_string(inode) + "]";
    DIR* fds = opendir(folder.c_str());
    if (fds == nullptr) {
        return false;
    }
    bool found = false;
    while (dirent* entry = readdir(fds)) {
        if (entry->d_name[0] != '.' && readProcLink(folder + "/" + entry->d_name) == wanted) {
            found = true;
            break;
        }
    }
    closedir(fds);
    return found;
}

}  // namespace platform
