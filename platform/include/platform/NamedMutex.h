#pragma once

#include <string>

namespace platform {

// A mutex that the processes of one user share by name, like a named kernel mutex.
//
// It lives in the user's runtime directory ($XDG_RUNTIME_DIR, else a private 0700 folder) as
// lock files opened close-on-exec, so it is never handed to a started program. A process that
// dies releases everything it held: its lock and its claim that the mutex exists.
//
// "Exists" means some NamedMutex of that name is open in a live process (this one included);
// open() tells whether one was, which is what a single-instance check asks.
//
// An object is used by one thread at a time and never in a forked child.
class NamedMutex {
public:
    enum class OpenResult {
        kCreated,  // no other open NamedMutex of this name existed
        kExisted,  // another one was open, in this or another live process
        kFailed,   // no runtime directory or lock file (errno tells why)
    };

    NamedMutex() = default;
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Creates or opens the mutex, not locked. An open object is closed first.
    OpenResult open(const std::string& name);
    // Waits without a time limit until this object holds the mutex. False when not open or
    // on a system error.
    bool lock();
    // Takes the mutex only when no one holds it.
    bool tryLock();
    void unlock();
    // Releases the lock if held and the claim that the mutex exists.
    void close();

    bool isOpen() const { return _lockFd >= 0; }

    // Removes the files of every mutex of this user whose name begins with `prefix` and that
    // no live process has open, so that processes killed before they could close leave
    // nothing behind. The number of mutexes removed.
    static int removeAbandoned(const std::string& prefix);
    // For an exit that cannot close (the process is stuck and about to end at once): lets go
    // of every mutex this process holds or has open, as its death would, so that
    // removeAbandoned then removes what no one else has open.
    static void letGoOfAllForExit();
    bool isLocked() const { return _locked; }

private:
    // Closes what open() got so far, keeping errno.
    OpenResult failOpen();
    // Closes both files; `guarded`: the caller holds the directory's guard, so the last user
    // may remove them.
    void closeFiles(bool guarded);

    int _lockFd = -1;   // exclusive flock while locked
    int _usersFd = -1;  // shared flock while open: the mutex exists
    bool _locked = false;
    std::string _lockPath;
    std::string _usersPath;
    std::string _guardPath;
};

}  // namespace platform
