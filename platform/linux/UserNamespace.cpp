#include "UserNamespace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace platform::detail {

namespace {

bool isPlainNameByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '-';
}

// A directory that belongs to the user and that no one else may enter or write.
bool isPrivateDirectory(const struct stat& st) {
    // The mask covers all group and other bits: 0700 passes, while 0750 fails because 0750 & 077
    // is 050.
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

}  // namespace

std::string encodeName(const std::string& name) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(name.size());
    // The unsigned type keeps bytes from 0x80 up from giving a negative index into kHex. "a/b"
    // becomes "a%2Fb", and '%' itself becomes "%25", so two different names never encode alike.
    for (unsigned char c : name) {
        if (isPlainNameByte(c)) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 0xF];
        }
    }
    return encoded;
}

bool userRuntimeDirectory(std::string* dir) {
    const char* xdg = getenv("XDG_RUNTIME_DIR");
    struct stat st;
    // An empty variable counts as unset. One that is set but unusable is an error and does not
    // lead to the /tmp fallback.
    if (xdg != nullptr && xdg[0] != '\0') {
        if (stat(xdg, &st) != 0) {
            return false;
        }
        if (!isPrivateDirectory(st)) {
            errno = EACCES;
            return false;
        }
        *dir = xdg;
        return true;
    }
    char fallback[64];
    snprintf(fallback, sizeof fallback, "/tmp/tablehost-runtime-%u",
             static_cast<unsigned>(getuid()));
    // EEXIST is normal after the first use. Whoever made the directory, the checks below decide
    // whether it is accepted.
    if (mkdir(fallback, 0700) != 0 && errno != EEXIST) {
        return false;
    }
    // lstat: a symbolic link planted by someone else must not redirect our locks.
    if (lstat(fallback, &st) != 0) {
        return false;
    }
    if (!isPrivateDirectory(st)) {
        errno = EACCES;
        return false;
    }
    *dir = fallback;
    return true;
}

int openLockFile(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool flockRetrying(int fd, int operation) {
    int rc;
    do {
        rc = flock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

void unlockOwnFilesUnder(const std::string& prefix) {
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr) {
        return;
    }
    while (dirent* entry = readdir(fds)) {
        char* end = nullptr;
        long fd = strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == dirfd(fds)) {
            continue;
        }
        char target[PATH_MAX];
        std::string link = std::string("/proc/self/fd/") + entry->d_name;
        ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0 && static_cast<size_t>(n) >= prefix.size() &&
            strncmp(target, prefix.c_str(), prefix.size()) == 0) {
            flock(static_cast<int>(fd), LOCK_UN);
        }
    }
    closedir(fds);
}

// On failure _fd stays -1, so callers must test held() before relying on the lock.
ScopedFileLock::ScopedFileLock(std::string path) : _path(std::move(path)) {
    for (;;) {
        int fd = openLockFile(_path);
        if (fd < 0) {
            return;
        }
        struct stat locked;
        if (!flockRetrying(fd, LOCK_EX) || fstat(fd, &locked) != 0 || locked.st_uid != getuid()) {
            ::close(fd);
            errno = EACCES;
            return;
        }
        struct stat named;
        // If the previous holder unlinked the file while we waited, we now hold a lock on an inode
        // without a name, and a newcomer could lock a fresh file at the same path. Only a matching
        // device and inode prove that both would contend for one file.
        if (lstat(_path.c_str(), &named) == 0 && named.st_dev == locked.st_dev &&
            named.st_ino == locked.st_ino) {
            _fd = fd;
            return;
        }
        ::close(fd);  // the holder before us removed it: lock the one there now
    }
}

ScopedFileLock::~ScopedFileLock() {
    if (_fd >= 0) {
        // Unlinking must come before closing. The other way round, a waiter could lock the file
        // and confirm its path, then lose the name to our unlink, letting a third process lock a
        // new file alongside it.
        unlink(_path.c_str());  // still ours: waiters on it start again
        ::close(_fd);           // closing drops the lock
    }
}

}  // namespace platform::detail
