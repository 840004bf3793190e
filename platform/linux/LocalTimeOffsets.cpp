/*
 * Samples the zone's offset once a day over the period and stores each change found, so that at()
 * only has to walk a small array.
 */
#include "LocalTimeOffsets.h"

namespace platform {
namespace {

constexpr time_t kDay = 86400;

long offsetOf(time_t t) {
    struct tm local;
    // A time that cannot be converted counts as UTC.
    return localtime_r(&t, &local) != nullptr ? local.tm_gmtoff : 0;
}

// The first second in (before, after] whose offset differs from that at `before`.
time_t firstChange(time_t before, time_t after) {
    // Halves the interval while `before` keeps the old offset and `after` has another; a day takes
    // about 17 steps.
    const long offset = offsetOf(before);
    while (after - before > 1) {
        const time_t middle = before + (after - before) / 2;
        if (offsetOf(middle) == offset) {
            before = middle;
        } else {
            after = middle;
        }
    }
    return after;
}

}  // namespace

LocalTimeOffsets LocalTimeOffsets::forLocalZone(time_t from, long days) {
    LocalTimeOffsets offsets;
    offsets._initial = offsetOf(from);
    long current = offsets._initial;
    // Once kMaxChanges are stored the scan stops, and later times keep the last offset.
    for (time_t t = from; t < from + days * kDay && offsets._changes < kMaxChanges; t += kDay) {
        const long next = offsetOf(t + kDay);
        if (next != current) {
            const time_t change = firstChange(t, t + kDay);
            offsets._changeAt[offsets._changes] = change;
            offsets._offsetAfter[offsets._changes] = offsetOf(change);
            ++offsets._changes;
            current = next;
        }
    }
    return offsets;
}

LocalTimeOffsets LocalTimeOffsets::fixed(long offsetSeconds) {
    LocalTimeOffsets offsets;
    offsets._initial = offsetSeconds;
    return offsets;
}

long LocalTimeOffsets::at(time_t t) const {
    long offset = _initial;
    // Changes are stored in ascending order, so the walk ends at the first one still ahead of t.
    for (size_t i = 0; i < _changes && t >= _changeAt[i]; ++i) {
        offset = _offsetAfter[i];
    }
    return offset;
}

}  // namespace platform
