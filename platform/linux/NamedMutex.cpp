#include "platform/NamedMutex.h"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "UserNamespace.h"

namespace platform {

using detail::flockRetrying;
using detail::openLockFile;
using detail::ScopedFileLock;

namespace {

// Every open and close of any name in the directory happens under this lock, so that telling
// "existed" from "created" and removing the files of the last user are each one step.
const char kGuardFile[] = "/.tablehost-names.guard";

}  // namespace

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
    guardPath_ = dir + kGuardFile;
    ScopedFileLock guard(openLockFile(guardPath_));
    if (!guard.held()) {
        return OpenResult::kFailed;
    }
    lockPath_ = base + ".lock";
    usersPath_ = base + ".users";
    lockFd_ = openLockFile(lockPath_);
    usersFd_ = openLockFile(usersPath_);
    if (lockFd_ < 0 || usersFd_ < 0) {
        return failOpen();
    }
    // Alone when no one else holds a shared lock on the users file.
    bool alone = flock(usersFd_, LOCK_EX | LOCK_NB) == 0;
    // From exclusive to shared is not atomic, but the guard keeps other openers out meanwhile.
    if (!flockRetrying(usersFd_, LOCK_SH)) {
        return failOpen();
    }
    return alone ? OpenResult::kCreated : OpenResult::kExisted;
}

bool NamedMutex::lock() {
    if (lockFd_ < 0) {
        errno = EBADF;
        return false;
    }
    if (!locked_) {
        locked_ = flockRetrying(lockFd_, LOCK_EX);
    }
    return locked_;
}

bool NamedMutex::tryLock() {
    if (lockFd_ < 0) {
        errno = EBADF;
        return false;
    }
    if (!locked_) {
        locked_ = flockRetrying(lockFd_, LOCK_EX | LOCK_NB);
    }
    return locked_;
}

void NamedMutex::unlock() {
    if (locked_) {
        flock(lockFd_, LOCK_UN);
        locked_ = false;
    }
}

void NamedMutex::close() {
    if (lockFd_ < 0 && usersFd_ < 0) {
        return;
    }
    unlock();
    ScopedFileLock guard(openLockFile(guardPath_));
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
    if (guarded && usersFd_ >= 0 && flock(usersFd_, LOCK_EX | LOCK_NB) == 0) {
        unlink(usersPath_.c_str());
        unlink(lockPath_.c_str());
    }
    if (lockFd_ >= 0) {
        ::close(lockFd_);
    }
    if (usersFd_ >= 0) {
        ::close(usersFd_);
    }
    lockFd_ = -1;
    usersFd_ = -1;
    locked_ = false;
}

}  // namespace platform
