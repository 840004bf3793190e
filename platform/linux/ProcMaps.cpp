/*
 * Loads /proc/self/maps into a fixed buffer and parses it in place, then answers address lookups
 * by scanning the entries. File access uses raw system calls and nothing is allocated, as the dump
 * writer runs in a signal handler. Entries point into the buffer, so the next load() invalidates
 * them.
 */
#include "ProcMaps.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

namespace platform {
namespace {

void skipField(const char*& p, const char* end) {
    while (p < end && *p != ' ') {
        ++p;
    }
    while (p < end && *p == ' ') {
        ++p;
    }
}

}  // namespace

// Stops at the first character that is not a lowercase hex digit and leaves `p` there; with no
// digits the value is 0.
uint64_t parseHex(const char*& p, const char* end) {
    uint64_t value = 0;
    while (p < end) {
        char c = *p;
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else {
            break;
        }
        value = value * 16 + static_cast<uint64_t>(digit);
        ++p;
    }
    return value;
}

size_t readWholeFile(const char* path, char* out, size_t capacity) {
    int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, O_RDONLY | O_CLOEXEC));
    if (fd < 0) {
        return 0;
    }
    size_t total = 0;
    // One read of a /proc file may return only part of it. Content beyond the capacity is dropped,
    // and no terminating zero is added.
    while (total < capacity) {
        long n = syscall(SYS_read, fd, out + total, capacity - total);
        if (n <= 0) {
            break;
        }
        total += static_cast<size_t>(n);
    }
    syscall(SYS_close, fd);
    return total;
}

bool ProcMaps::load() {
    _count = 0;
    _textBytes = readWholeFile("/proc/self/maps", _text, kMaxTextBytes);
    parse();
    return _count > 0;
}

// Line: "start-end perms offset dev inode [path]".
void ProcMaps::parse() {
    const char* p = _text;
    const char* const end = _text + _textBytes;
    while (p < end && _count < kMaxEntries) {
        const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', end - p));
        if (lineEnd == nullptr) {
            break;  // a line cut by the buffer's size
        }
        MapsEntry& e = _entries[_count];
        e.start = parseHex(p, lineEnd);
        ++p;  // '-'
        e.end = parseHex(p, lineEnd);
        ++p;  // ' '
        e.readable = p < lineEnd && p[0] == 'r';
        e.executable = p + 2 < lineEnd && p[2] == 'x';
        skipField(p, lineEnd);
        e.offset = parseHex(p, lineEnd);
        skipField(p, lineEnd);  // to the device
        skipField(p, lineEnd);  // to the inode
        // For a mapping without a name this reaches the line's end, giving an empty path.
        skipField(p, lineEnd);  // to the path
        e.path = p;
        e.pathBytes = static_cast<size_t>(lineEnd - p);
        // An empty range is not counted, so the next line overwrites its slot.
        if (e.end > e.start) {
            ++_count;
        }
        p = lineEnd + 1;
    }
}

const MapsEntry* ProcMaps::find(uint64_t address) const {
    for (size_t i = 0; i < _count; ++i) {
        if (address >= _entries[i].start && address < _entries[i].end) {
            return &_entries[i];
        }
    }
    return nullptr;
}

const MapsEntry* ProcMaps::findAbove(uint64_t address, uint64_t slack) const {
    for (size_t i = 0; i < _count; ++i) {
        // The kernel lists mappings by ascending address, so the first match is the nearest one
        // above.
        if (_entries[i].start > address && _entries[i].start - address <= slack) {
            return &_entries[i];
        }
    }
    return nullptr;
}

bool ProcMaps::samePath(const MapsEntry& a, const MapsEntry& b) {
    return a.pathBytes == b.pathBytes && std::memcmp(a.path, b.path, a.pathBytes) == 0;
}

}  // namespace platform
