#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// A named block of shared memory that the processes of one user map read-write, like a named
// file mapping of the page file.
//
// Names live in a per-user namespace (the POSIX shared-memory name carries the uid) and the
// memory is created with mode 0600; an object of that name that belongs to someone else or is
// open to others is refused. The memory exists while some process holds it: the last close
// removes the name, and a name whose holders all died is treated as free (and cleaned up).
//
// An object is used by one thread at a time and never in a forked child.
class SharedMemory {
public:
    enum class Status {
        kOk,
        kExists,    // create: a live holder already has this name
        kNotFound,  // open: no live memory of this name
        kFailed,    // a system call failed or the object is not ours (errno tells why)
    };

    SharedMemory() = default;
    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    // Creates `size` zero bytes under `name` and maps them. An open object is closed first.
    Status create(const std::string& name, size_t size);
    // Maps all of the existing memory of that name; size() tells how much there is.
    Status open(const std::string& name);
    // Unmaps; the last holder also removes the name.
    void close();

    bool isOpen() const { return _data != nullptr; }
    uint8_t* data() const { return _data; }
    size_t size() const { return _size; }

    // The POSIX shared-memory name (for shm_open) that `name` stands for.
    static std::string systemName(const std::string& name);

    // Removes the memory of every name of this user that begins with `prefix` and whose holders
    // have all died, so that processes killed before they could close leave nothing behind.
    // The number removed.
    static int removeAbandoned(const std::string& prefix);

    // For an exit that cannot close (the process is stuck and about to end at once): lets go
    // of this process's hold on all its shared memory, as its death would, so that
    // removeAbandoned then removes what no one else holds. The mappings stay.
    static void letGoOfAllForExit();

private:
    Status mapFd(int fd, size_t size);

    int _fd = -1;  // holds a shared flock: "some process holds this memory"
    uint8_t* _data = nullptr;
    size_t _size = 0;
    std::string _systemName;
};

}  // namespace platform
