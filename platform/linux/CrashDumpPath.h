// The path of a crash dump, composed in two stages: the folder and the name are fixed by
// set() outside any signal handler; compose() adds the local-time suffix and is
// async-signal-safe (no allocation, no locale or time-zone lookups).
#pragma once

#include <cstddef>
#include <ctime>
#include <string>

#include "LocalTimeOffsets.h"

namespace platform {

class CrashDumpPath {
public:
    static constexpr size_t kMaxPathChars = 259;
    static constexpr size_t kMaxNameBytes = 511;
    static constexpr size_t kSuffixBytes = 20;  // "(YYYYMMDDhhmmss).dmp"
    static constexpr size_t kBufferBytes = 4096 + kMaxNameBytes + kSuffixBytes + 1;

    // offsets: the local zone's, to turn the failure time into local time.
    void set(const std::string& folder, const std::string& userInfo1, const std::string& userInfo2,
             const std::string& viewName, const LocalTimeOffsets& offsets);

    // Writes the full path for the time `now` into out (kBufferBytes). Returns false when no
    // folder is set or the path would exceed kMaxPathChars characters.
    bool compose(time_t now, char* out) const;

    // "(YYYYMMDDhhmmss).dmp" of the broken-down UTC time of `t`, plus a terminator.
    static void formatTimeSuffix(time_t t, char out[kSuffixBytes + 1]);

    // Copies `part` with the characters unsafe in a file name replaced by '_'.
    static std::string safeNamePart(const std::string& part);

private:
    char _prefix[kBufferBytes] = {};  // folder followed by the name
    size_t _prefixBytes = 0;
    size_t _prefixChars = 0;  // in UTF-16 units, as a path length is counted
    LocalTimeOffsets _offsets;
    bool _usable = false;
};

}  // namespace platform
