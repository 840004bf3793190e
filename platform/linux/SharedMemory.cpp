#include "platform/SharedMemory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <cstring>

#include "UserNamespace.h"

namespace platform {

using detail::flockRetrying;
using detail::ScopedFileLock;

namespace {

std::string userPrefix() {
    return "/tablehost." + std::to_string(getuid()) + ".";
}

// Every create, open and close of the user's shared memory happens under this lock, so that
// "no live holder" checks and the removal of a name are each one step. '~' never appears in an
// encoded name. The lock file lies beside the objects, in the one namespace that every process
// of the user shares whatever its environment.
std::string guardPath() {
    return "/dev/shm" + userPrefix() + "~guard";
}

// An object that someone else owns, or that others may open, is not ours to use.
bool isPrivateObject(int fd, struct stat* st) {
    if (fstat(fd, st) != 0) {
        return false;
    }
    if (st->st_uid != getuid() || (st->st_mode & 077) != 0) {
        errno = EACCES;
        return false;
    }
    return true;
}

// True when no process holds the object open as a SharedMemory. Needs the guard.
bool hasNoHolder(int fd) {
    return flock(fd, LOCK_EX | LOCK_NB) == 0;
}

SharedMemory::Status failWith(int fd, SharedMemory::Status status) {
    int saved = errno;
    if (fd >= 0) {
        ::close(fd);
    }
    errno = saved;
    return status;
}

}  // namespace

std::string SharedMemory::systemName(const std::string& name) {
    return userPrefix() + detail::encodeName(name);
}

SharedMemory::~SharedMemory() {
    close();
}

SharedMemory::Status SharedMemory::create(const std::string& name, size_t size) {
    close();
    if (size == 0) {
        errno = EINVAL;
        return Status::kFailed;
    }
    std::string sysName = systemName(name);
    ScopedFileLock guard(guardPath());
    if (!guard.held()) {
        return Status::kFailed;
    }
    int fd = shm_open(sysName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) {
        // Taken, unless every holder is gone (a crashed process leaves its name behind).
        int old = shm_open(sysName.c_str(), O_RDWR | O_CLOEXEC, 0);
        if (old < 0) {
            return errno == EACCES ? Status::kExists : Status::kFailed;
        }
        struct stat st;
        if (!isPrivateObject(old, &st) || !hasNoHolder(old)) {
            ::close(old);
            return Status::kExists;
        }
        shm_unlink(sysName.c_str());
        ::close(old);
        fd = shm_open(sysName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    }
    if (fd < 0) {
        return errno == EEXIST ? Status::kExists : Status::kFailed;
    }
    // The umask may have narrowed the mode; 0600 exactly is what openers expect.
    if (fchmod(fd, 0600) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
        shm_unlink(sysName.c_str());
        return failWith(fd, Status::kFailed);
    }
    Status status = mapFd(fd, size);
    if (status != Status::kOk) {
        shm_unlink(sysName.c_str());
        return status;
    }
    _systemName = sysName;
    return Status::kOk;
}

SharedMemory::Status SharedMemory::open(const std::string& name) {
    close();
    std::string sysName = systemName(name);
    ScopedFileLock guard(guardPath());
    if (!guard.held()) {
        return Status::kFailed;
    }
    int fd = shm_open(sysName.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) {
        return errno == ENOENT ? Status::kNotFound : Status::kFailed;
    }
    struct stat st;
    if (!isPrivateObject(fd, &st)) {
        return failWith(fd, Status::kFailed);
    }
    if (hasNoHolder(fd)) {
        shm_unlink(sysName.c_str());  // left by processes that died
        return failWith(fd, Status::kNotFound);
    }
    if (st.st_size <= 0) {
        errno = EINVAL;
        return failWith(fd, Status::kFailed);
    }
    Status status = mapFd(fd, static_cast<size_t>(st.st_size));
    if (status == Status::kOk) {
        _systemName = sysName;
    }
    return status;
}

SharedMemory::Status SharedMemory::mapFd(int fd, size_t size) {
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        return failWith(fd, Status::kFailed);
    }
    // Other holders only ever take this lock shared (or try it exclusively under the guard),
    // so this does not wait.
    if (!flockRetrying(fd, LOCK_SH)) {
        munmap(data, size);
        return failWith(fd, Status::kFailed);
    }
    _fd = fd;
    _data = static_cast<uint8_t*>(data);
    _size = size;
    return Status::kOk;
}

int SharedMemory::removeAbandoned(const std::string& prefix) {
    // The names as the file system under shm_open shows them, without the leading '/'.
    const std::string wanted = systemName(prefix).substr(1);
    ScopedFileLock guard(guardPath());
    DIR* dir = guard.held() ? opendir("/dev/shm") : nullptr;
    if (dir == nullptr) {
        return 0;
    }
    int removed = 0;
    while (dirent* entry = readdir(dir)) {
        if (strncmp(entry->d_name, wanted.c_str(), wanted.size()) != 0) {
            continue;
        }
        std::string sysName = std::string("/") + entry->d_name;
        int fd = shm_open(sysName.c_str(), O_RDWR | O_CLOEXEC, 0);
        struct stat st;
        if (fd >= 0 && isPrivateObject(fd, &st) && hasNoHolder(fd) &&
            shm_unlink(sysName.c_str()) == 0) {
            ++removed;
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }
    closedir(dir);
    return removed;
}

void SharedMemory::letGoOfAllForExit() {
    // The guard included, should this process be cut short while holding it.
    detail::unlockOwnFilesUnder("/dev/shm" + userPrefix());
}

void SharedMemory::close() {
    if (_fd < 0) {
        return;
    }
    munmap(_data, _size);
    {
        ScopedFileLock guard(guardPath());
        if (guard.held() && hasNoHolder(_fd)) {
            shm_unlink(_systemName.c_str());
        }
        ::close(_fd);
    }
    _fd = -1;
    _data = nullptr;
    _size = 0;
    _systemName.clear();
}

}  // namespace platform
