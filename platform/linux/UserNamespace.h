#pragma once

#include <string>

// Helpers shared by the named kernel-object services: where a user's objects live and how
// a caller's name becomes a safe file or object name.
namespace platform::detail {

// `name` with every byte outside [A-Za-z0-9_.-] written as %XX, so that a name can never
// leave the directory or namespace it is placed in.
std::string encodeName(const std::string& name);

// The per-user runtime directory: $XDG_RUNTIME_DIR when set, else a private 0700 folder in
// /tmp created on first use. The directory must belong to the user and be closed to others.
// Returns false (errno set) when there is no such directory.
bool userRuntimeDirectory(std::string* dir);

// Opens (creating, mode 0600) a file for locking; close-on-exec, never through a symbolic link.
// Returns -1 (errno set) on failure.
int openLockFile(const std::string& path);

// flock() that goes on waiting across signals.
bool flockRetrying(int fd, int operation);

// Drops the flock of every open file of this process whose path begins with `prefix`, as the
// process's death would; the files stay open.
void unlockOwnFilesUnder(const std::string& prefix);

// Holds an exclusive flock on the lock file at `path` (created, mode 0600, owned by the user)
// for the life of the object, and removes the file when it lets go, so that no lock file
// outlives its use. A waiter whose file was removed meanwhile finds that the path no longer
// names what it locked, and starts again on the file now there.
class ScopedFileLock {
public:
    explicit ScopedFileLock(std::string path);
    ~ScopedFileLock();
    ScopedFileLock(const ScopedFileLock&) = delete;
    ScopedFileLock& operator=(const ScopedFileLock&) = delete;

    bool held() const { return _fd >= 0; }

private:
    std::string _path;
    int _fd = -1;
};

}  // namespace platform::detail
