#include "LocalTimeOffsets.h"

namespace platform {
namespace {

constexpr time_t kDay = 86400;

long offsetOf(time_t t) {
    struct tm local;
    return localtime_r(&t, &local) != nullptr ? local.tm_gmtoff : 0;
}

// The first second in (before, after] whose offset differs from that at `before`.
time_t firstChange(time_t before, time_t after) {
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
    offsets.initial_ = offsetOf(from);
    long current = offsets.initial_;
    for (time_t t = from; t < from + days * kDay && offsets.changes_ < kMaxChanges; t += kDay) {
        const long next = offsetOf(t + kDay);
        if (next != current) {
            const time_t change = firstChange(t, t + kDay);
            offsets.changeAt_[offsets.changes_] = change;
            offsets.offsetAfter_[offsets.changes_] = offsetOf(change);
            ++offsets.changes_;
            current = next;
        }
    }
    return offsets;
}

LocalTimeOffsets LocalTimeOffsets::fixed(long offsetSeconds) {
    LocalTimeOffsets offsets;
    offsets.initial_ = offsetSeconds;
    return offsets;
}

long LocalTimeOffsets::at(time_t t) const {
    long offset = initial_;
    for (size_t i = 0; i < changes_ && t >= changeAt_[i]; ++i) {
        offset = offsetAfter_[i];
    }
    return offset;
}

}  // namespace platform
