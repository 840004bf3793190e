// A snapshot of /proc/self/maps taken inside a signal handler: read with plain system calls
// into fixed storage and parsed in place, without allocation.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Reads a whole (proc) file into `out` with raw system calls; returns the bytes read.
size_t readWholeFile(const char* path, char* out, size_t capacity);

// Reads lowercase hex digits from p (advanced past them), as the kernel writes them.
uint64_t parseHex(const char*& p, const char* end);

struct MapsEntry {
    uint64_t start;
    uint64_t end;
    uint64_t offset;
    bool readable;
    bool executable;
    const char* path;  // points into the snapshot's text; "" for anonymous mappings
    size_t pathBytes;
};

class ProcMaps {
public:
    static constexpr size_t kMaxTextBytes = 1 << 20;
    static constexpr size_t kMaxEntries = 8192;

    // Reads and parses the current mappings; false when the file cannot be read.
    bool load();

    const char* text() const { return text_; }
    size_t textBytes() const { return textBytes_; }
    size_t count() const { return count_; }
    const MapsEntry& entry(size_t i) const { return entries_[i]; }

    // The mapping holding `address`, or nullptr.
    const MapsEntry* find(uint64_t address) const;

    // The lowest mapping starting above `address` by at most `slack` bytes, or nullptr.
    const MapsEntry* findAbove(uint64_t address, uint64_t slack) const;

    // Whether two entries map the same file (by path).
    static bool samePath(const MapsEntry& a, const MapsEntry& b);

private:
    void parse();

    char text_[kMaxTextBytes];
    size_t textBytes_ = 0;
    MapsEntry entries_[kMaxEntries];
    size_t count_ = 0;
};

}  // namespace platform
