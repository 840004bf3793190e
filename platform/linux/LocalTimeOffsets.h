// The local zone's offset from UTC over the coming months, worked out ahead with localtime_r
// so that a signal handler can turn a time into local time without the time-zone machinery
// (which locks and may read files). Covers daylight-saving changes within the period.
#pragma once

#include <cstddef>
#include <ctime>

namespace platform {

class LocalTimeOffsets {
public:
    static constexpr size_t kMaxChanges = 8;
    static constexpr long kDefaultDays = 800;

    // The local zone's offsets from `from` on, for `days` days.
    static LocalTimeOffsets forLocalZone(time_t from, long days = kDefaultDays);

    // One offset for all times.
    static LocalTimeOffsets fixed(long offsetSeconds);

    // Local time minus UTC at `t`, in seconds; async-signal-safe.
    long at(time_t t) const;

private:
    long _initial = 0;
    time_t _changeAt[kMaxChanges] = {};
    long _offsetAfter[kMaxChanges] = {};
    size_t _changes = 0;
};

}  // namespace platform
