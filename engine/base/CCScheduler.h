#pragma once

#include <functional>
#include <vector>

#include "base/CCRef.h"

namespace cocos2d {

// Per-frame updates keyed by a target pointer, called in ascending priority order (equal
// priorities in the order they were scheduled), then interval timers. Scheduling and
// unscheduling are idempotent and safe from inside a callback: what is unscheduled during
// update() is not called again, what is scheduled during update() is first called in the next
// update().
class Scheduler : public Ref {
public:
    using UpdateCallback = std::function<void(float)>;

    Scheduler();
    ~Scheduler() override;

    // A target already scheduled with the same priority keeps its entry; another priority moves
    // it (with the new callback).
    void schedulePerFrame(const UpdateCallback& callback, void* target, int priority, bool paused);
    void unscheduleUpdate(void* target);
    void unscheduleAll();
    bool isScheduled(void* target) const;

    // A repeating timer, called with the seconds since its last call once at least interval
    // seconds have passed (every frame for 0). Runs after the per-frame updates. Returns its id
    // (never 0), for unscheduleTimer; unscheduling an unknown id does nothing.
    unsigned int scheduleTimer(const UpdateCallback& callback, float interval, bool paused);
    void unscheduleTimer(unsigned int timerId);
    bool isTimerScheduled(unsigned int timerId) const;

    void pauseTarget(void* target);
    void resumeTarget(void* target);
    bool isTargetPaused(void* target) const;

    // Time scale applied to dt before the callbacks see it (1.0 by default).
    void setTimeScale(float timeScale) { _timeScale = timeScale; }
    float getTimeScale() const { return _timeScale; }

    void update(float dt);

private:
    struct Entry {
        UpdateCallback callback;
        void* target;
        int priority;
        bool paused;
        bool removed;
    };

    struct Timer {
        UpdateCallback callback;
        unsigned int id;
        float interval;
        float elapsed;
        bool paused;
        bool removed;
    };

    Entry* findLive(void* target);
    const Entry* findLive(void* target) const;
    void insertSorted(Entry entry);
    void compact();

    std::vector<Entry> _entries;  // sorted by priority, stable
    std::vector<Entry> _pending;  // scheduled during update()
    std::vector<Timer> _timers;   // in the order scheduled; new ones join at the end
    unsigned int _nextTimerId = 1;
    bool _updating = false;
    float _timeScale = 1.0f;
};

}  // namespace cocos2d
