/*
 * Calls per-frame callbacks in priority order and then interval timers, while letting those
 * callbacks change the schedule. During update() nothing is erased: unscheduling only sets a
 * removed flag, new per-frame entries wait in _pending and new timers go to the end of _timers.
 * compact() then drops what is flagged and merges _pending into the sorted list. Outside update()
 * the same changes take effect immediately.
 */
#include "base/CCScheduler.h"

#include <algorithm>

namespace cocos2d {

Scheduler::Scheduler() = default;

Scheduler::~Scheduler() = default;

Scheduler::Entry* Scheduler::findLive(void* target) {
    return const_cast<Entry*>(static_cast<const Scheduler*>(this)->findLive(target));
}

const Scheduler::Entry* Scheduler::findLive(void* target) const {
    // Searches _pending too, so a target scheduled during the running update() can already be
    // paused, rescheduled or unscheduled. Flagged entries are skipped because they may still sit
    // in the list beside their replacement.
    for (const std::vector<Entry>* list : {&_entries, &_pending}) {
        for (const Entry& entry : *list) {
            if (entry.target == target && !entry.removed) {
                return &entry;
            }
        }
    }
    return nullptr;
}

void Scheduler::insertSorted(Entry entry) {
    // upper_bound gives the place after all equal priorities, which keeps scheduling order: a new
    // 0 put into 0, 0, 5 lands at index 2.
    auto at = std::upper_bound(_entries.begin(), _entries.end(), entry.priority,
                               [](int priority, const Entry& e) { return priority < e.priority; });
    _entries.insert(at, std::move(entry));
}

void Scheduler::schedulePerFrame(const UpdateCallback& callback, void* target, int priority,
                                 bool paused) {
    if (!target || !callback) {
        return;
    }
    if (Entry* existing = findLive(target)) {
        // With the same priority the new callback and paused flag are both ignored; the existing
        // entry stays as it is.
        if (existing->priority == priority) {
            return;
        }
        unscheduleUpdate(target);
    }
    Entry entry{callback, target, priority, paused, false};
    if (_updating) {
        // The running loop walks _entries by index; new entries join after it.
        _pending.push_back(std::move(entry));
    } else {
        insertSorted(std::move(entry));
    }
}

void Scheduler::unscheduleUpdate(void* target) {
    if (Entry* entry = findLive(target)) {
        // While update() runs, the flag alone stops further calls; erasing would shift the entries
        // under its index.
        entry->removed = true;
        if (!_updating) {
            compact();
        }
    }
}

void Scheduler::unscheduleAll() {
    for (std::vector<Entry>* list : {&_entries, &_pending}) {
        for (Entry& entry : *list) {
            entry.removed = true;
        }
    }
    for (Timer& timer : _timers) {
        timer.removed = true;
    }
    if (!_updating) {
        compact();
    }
}

bool Scheduler::isScheduled(void* target) const {
    return findLive(target) != nullptr;
}

unsigned int Scheduler::scheduleTimer(const UpdateCallback& callback, float interval, bool paused) {
    if (!callback) {
        return 0;
    }
    unsigned int id = _nextTimerId++;
    // Skips 0 when the counter wraps, since 0 is the result for an empty callback.
    if (_nextTimerId == 0) {
        _nextTimerId = 1;
    }
    // A negative interval is stored as 0, which makes the timer due in every update.
    _timers.push_back(Timer{callback, id, interval > 0.0f ? interval : 0.0f, 0.0f, paused, false});
    return id;
}

void Scheduler::unscheduleTimer(unsigned int timerId) {
    for (Timer& timer : _timers) {
        if (timer.id == timerId) {
            timer.removed = true;
        }
    }
    if (!_updating) {
        compact();
    }
}

bool Scheduler::isTimerScheduled(unsigned int timerId) const {
    for (const Timer& timer : _timers) {
        if (timer.id == timerId && !timer.removed) {
            return true;
        }
    }
    return false;
}

void Scheduler::pauseTarget(void* target) {
    if (Entry* entry = findLive(target)) {
        entry->paused = true;
    }
}

void Scheduler::resumeTarget(void* target) {
    if (Entry* entry = findLive(target)) {
        entry->paused = false;
    }
}

bool Scheduler::isTargetPaused(void* target) const {
    const Entry* entry = findLive(target);
    return entry && entry->paused;
}

// Must not run while update() is walking the lists, as it erases and inserts. Flagged pending
// entries are erased before the merge, so a target scheduled and unscheduled within one update()
// never reaches _entries.
void Scheduler::compact() {
    auto isRemoved = [](const Entry& e) { return e.removed; };
    _entries.erase(std::remove_if(_entries.begin(), _entries.end(), isRemoved), _entries.end());
    _pending.erase(std::remove_if(_pending.begin(), _pending.end(), isRemoved), _pending.end());
    _timers.erase(
        std::remove_if(_timers.begin(), _timers.end(), [](const Timer& t) { return t.removed; }),
        _timers.end());
    std::vector<Entry> pending;
    pending.swap(_pending);
    for (Entry& entry : pending) {
        insertSorted(std::move(entry));
    }
}

void Scheduler::update(float dt) {
    if (_updating) {
        return;  // a callback that calls update() again would run every entry twice
    }
    // Scaled once here, so per-frame callbacks and timers see the same time.
    dt *= _timeScale;
    _updating = true;
    for (size_t i = 0; i < _entries.size(); ++i) {
        if (_entries[i].removed || _entries[i].paused) {
            continue;
        }
        // _entries is neither resized nor reordered while _updating, so the callback object
        // lives through its own call even when it unschedules itself.
        _entries[i].callback(dt);
    }
    // Timers scheduled by a callback are appended; only those present now run in this update.
    // Indexing, not references: appending may move the vector.
    for (size_t i = 0, count = _timers.size(); i < count; ++i) {
        if (_timers[i].removed || _timers[i].paused) {
            continue;
        }
        // Paused timers never get here and so gather no time. With interval 0.75 and dt 0.5, the
        // first update leaves 0.5 and waits; the second reaches 1.0, calls back with 1.0 and
        // starts again from 0, carrying nothing over.
        _timers[i].elapsed += dt;
        if (_timers[i].elapsed < _timers[i].interval) {
            continue;
        }
        float elapsed = _timers[i].elapsed;
        // Reset before the call, so the callback receives the total from the local copy.
        _timers[i].elapsed = 0.0f;
        // A copy: a new timer appended by the callback may reallocate the vector under it.
        UpdateCallback callback = _timers[i].callback;
        callback(elapsed);
    }
    // Cleared before compact(), which may now move the entries.
    _updating = false;
    compact();
}

}  // namespace cocos2d
