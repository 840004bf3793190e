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

    bool isOpen() const { return data_ != nullptr; }
    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

    // The POSIX shared-memory name (for shm_open) that `name` stands for.
    static std::string systemName(const std::string& name);

    // Removes every name of this user's shared memory whose holders all died: what processes
    // that were killed, or ended without closing, left behind. Returns how many it removed.
    static int removeAbandoned();

private:
    Status mapFd(int fd, size_t size);

    int fd_ = -1;  // holds a shared flock: "some process holds this memory"
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    std::string systemName_;
};

}  // namespace platform
