#include "platform/NamedMutex.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "UserNamespace.h"

namespace platform {

using detail::flockRetrying;
using detail::openLockFile;
using detail::ScopedFileLock;

namespace {

// Every open and close of any name in the directory happens under this lock, so that telling
// "existed" from "created" and removing the files of the last user are each one step.
const char kGuardFile[] = "/.tablehost-names.guard";
const char kUsersSuffix[] = ".users";
const char kLockSuffix[] = ".lock";

bool endsWith(const std::string& text, const char* suffix) {
    size_t n = strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// The file names in `dir` that begin with `prefix`.
std::vector<std::string> namesWithPrefix(const std::string& dir, const std::string& prefix) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* entry = readdir(d)) {
            if (strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0) {
                names.emplace_back(entry->d_name);
            }
        }
        closedir(d);
    }
    return names;
}

// True when the users file exists and no one holds it open as a NamedMutex. Needs the guard.
bool hasNoUser(const std::string& usersPath) {
    int fd = ::open(usersPath.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return false;
    }
    bool unused = flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return unused;
}

}  // namespace

int NamedMutex::removeAbandoned(const std::string& prefix) {
    std::string dir;
    if (!detail::userRuntimeDirectory(&dir)) {
        return 0;
    }
    // Under the guard no one is between creating a mutex's files and holding them.
    ScopedFileLock guard(dir + kGuardFile);
    if (!guard.held()) {
        return 0;
    }
    int removed = 0;
    for (const std::string& name : namesWithPrefix(dir, detail::encodeName(prefix))) {
        std::string path = dir + "/" + name;
        if (endsWith(name, kUsersSuffix)) {
            std::string base = path.substr(0, path.size() - strlen(kUsersSuffix));
            if (hasNoUser(path)) {
                unlink(path.c_str());
                unlink((base + kLockSuffix).c_str());
                ++removed;
            }
        } else if (endsWith(name, kLockSuffix)) {
            // A lock file without its users file was left by a close that was cut short.
            std::string base = path.substr(0, path.size() - strlen(kLockSuffix));
            if (access((base + kUsersSuffix).c_str(), F_OK) != 0 && errno == ENOENT) {
                unlink(path.c_str());
            }
        }
    }
    return removed;
}

void NamedMutex::letGoOfAllForExit() {
    std::string dir;
    if (!detail::userRuntimeDirectory(&dir)) {
        return;
    }
    // Open files show their paths with every symbolic link resolved.
    if (char* resolved = realpath(dir.c_str(), nullptr)) {
        dir = resolved;
        free(resolved);
    }
    detail::unlockOwnFilesUnder(dir + "/");
}

NamedMutex::~NamedMutex() {
    close();
}

NamedMutex::OpenResult NamedMutex::open(const std::string& name) {
    close();
    std::string dir;
    if (!detail::userRuntimeDirectory(&dir)) {
        return OpenResult::kFailed;
    }
    std::string base = dir + "/" + detail::encodeName(name);
    _guardPath = dir + kGuardFile;
    ScopedFileLock guard(_guardPath);
    if (!guard.held()) {
        return OpenResult::kFailed;
    }
    _lockPath = base + kLockSuffix;
    _usersPath = base + kUsersSuffix;
    _lockFd = openLockFile(_lockPath);
    _usersFd = openLockFile(_usersPath);
    if (_lockFd < 0 || _usersFd < 0) {
        return failOpen();
    }
    // Alone when no one else holds a shared lock on the users file.
    bool alone = flock(_usersFd, LOCK_EX | LOCK_NB) == 0;
    // From exclusive to shared is not atomic, but the guard keeps other openers out meanwhile.
    if (!flockRetrying(_usersFd, LOCK_SH)) {
        return failOpen();
    }
    return alone ? OpenResult::kCreated : OpenResult::kExisted;
}

bool NamedMutex::lock() {
    if (_lockFd < 0) {
        errno = EBADF;
        return false;
    }
    if (!_locked) {
        _locked = flockRetrying(_lockFd, LOCK_EX);
    }
    return _locked;
}

bool NamedMutex::tryLock() {
    if (_lockFd < 0) {
        errno = EBADF;
        return false;
    }
    if (!_locked) {
        _locked = flockRetrying(_lockFd, LOCK_EX | LOCK_NB);
    }
    return _locked;
}

void NamedMutex::unlock() {
    if (_locked) {
        flock(_lockFd, LOCK_UN);
        _locked = false;
    }
}

void NamedMutex::close() {
    if (_lockFd < 0 && _usersFd < 0) {
        return;
    }
    unlock();
    ScopedFileLock guard(_guardPath);
    // Without the guard the files just stay.
    closeFiles(guard.held());
}

NamedMutex::OpenResult NamedMutex::failOpen() {
    int saved = errno;
    closeFiles(false);
    errno = saved;
    return OpenResult::kFailed;
}

void NamedMutex::closeFiles(bool guarded) {
    // The last user removes the files; no one can be between opening them and locking them
    // while the guard is held.
    if (guarded && _usersFd >= 0 && flock(_usersFd, LOCK_EX | LOCK_NB) == 0) {
        unlink(_usersPath.c_str());
        unlink(_lockPath.c_str());
    }
    if (_lockFd >= 0) {
        ::close(_lockFd);
    }
    if (_usersFd >= 0) {
        ::close(_usersFd);
    }
    _lockFd = -1;
    _usersFd = -1;
    _locked = false;
}

}  // namespace platform
