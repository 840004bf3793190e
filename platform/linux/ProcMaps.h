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

    const char* text() const { return _text; }
    size_t textBytes() const { return _textBytes; }
    size_t count() const { return _count; }
    const MapsEntry& entry(size_t i) const { return _entries[i]; }

    // The mapping holding `address`, or nullptr.
    const MapsEntry* find(uint64_t address) const;

    // The lowest mapping starting above `address` by at most `slack` bytes, or nullptr.
    const MapsEntry* findAbove(uint64_t address, uint64_t slack) const;

    // Whether two entries map the same file (by path).
    static bool samePath(const MapsEntry& a, const MapsEntry& b);

private:
    void parse();

    char _text[kMaxTextBytes];
    size_t _textBytes = 0;
    MapsEntry _entries[kMaxEntries];
    size_t _count = 0;
};

}  // namespace platform
