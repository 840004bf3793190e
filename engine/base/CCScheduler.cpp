#include "base/CCScheduler.h"

#include <algorithm>

namespace cocos2d {

Scheduler::Scheduler() = default;

Scheduler::~Scheduler() = default;

Scheduler::Entry* Scheduler::findLive(void* target) {
    return const_cast<Entry*>(static_cast<const Scheduler*>(this)->findLive(target));
}

const Scheduler::Entry* Scheduler::findLive(void* target) const {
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
    if (!_updating) {
        compact();
    }
}

bool Scheduler::isScheduled(void* target) const {
    return findLive(target) != nullptr;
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

void Scheduler::compact() {
    auto isRemoved = [](const Entry& e) { return e.removed; };
    _entries.erase(std::remove_if(_entries.begin(), _entries.end(), isRemoved), _entries.end());
    _pending.erase(std::remove_if(_pending.begin(), _pending.end(), isRemoved), _pending.end());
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
    _updating = false;
    compact();
}

}  // namespace cocos2d
