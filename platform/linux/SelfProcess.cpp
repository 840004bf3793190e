#include "platform/SelfProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>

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

// Which file a path names, whatever path or name it is reached by.
struct FileIdentity {
    dev_t device;
    ino_t inode;
    bool operator==(const FileIdentity& other) const {
        return device == other.device && inode == other.inode;
    }
};

std::optional<FileIdentity> fileIdentity(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return FileIdentity{info.st_dev, info.st_ino};
}

// This program's file, as it was when first asked: /proc/self/exe names the file this process
// runs even when another has been put at its path since.
const std::optional<FileIdentity>& ownExecutable() {
    static const std::optional<FileIdentity> own = fileIdentity("/proc/self/exe");
    return own;
}

}  // namespace

std::string ownCommandLine() {
    std::string line = readProcFile("/proc/self/cmdline", kMaxCommandLineBytes);
    // The kernel puts a zero byte after each argument: "app\0-x\0" loses the last one and becomes
    // "app -x".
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
    const std::optional<FileIdentity> program = fileIdentity(proc + "/exe");
    const std::optional<FileIdentity>& own = ownExecutable();
    return program && own && *program == *own;
}

std::vector<pid_t> processesHoldingSocket(ino_t inode) {
    std::vector<pid_t> holders;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return holders;
    }
    while (dirent* entry = readdir(proc)) {
        const pid_t pid = processOfEntry(entry->d_name);
        if (pid > 0 && holdsSocket(pid, inode)) {
            holders.push_back(pid);
        }
    }
    closedir(proc);
    return holders;
}

std::vector<pid_t> copiesOfThisProgramAloneHoldingSocket(ino_t inode) {
    std::vector<pid_t> holders = processesHoldingSocket(inode);
    if (!std::all_of(holders.begin(), holders.end(), runsThisProgramAsThisUser)) {
        holders.clear();
    }
    return holders;
}

bool holdsSocket(pid_t pid, ino_t inode) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    const std::string wanted = "socket:[" + std::to_string(inode) + "]";
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* fds = fd >= 0 ? fdopendir(fd) : nullptr;
    if (fds == nullptr) {
        if (fd >= 0) {
            close(fd);
        }
        return false;
    }
    bool found = false;
    char target[64];
    while (dirent* entry = readdir(fds)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        // Relative to the folder: no path is built per descriptor.
        const ssize_t n = readlinkat(fd, entry->d_name, target, sizeof target);
        if (n > 0 && wanted.compare(0, std::string::npos, target, static_cast<size_t>(n)) == 0) {
            found = true;
            break;
        }
    }
    closedir(fds);
    return found;
}

}  // namespace platform
