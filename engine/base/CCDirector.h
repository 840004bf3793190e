#pragma once

#include <chrono>

#include "base/CCRef.h"

namespace cocos2d {

class EventDispatcher;
class GLView;
class Scheduler;

// The frame driver: owns the scheduler and the event dispatcher, holds the GL view, and runs one
// frame per mainLoop() call. Application::run calls mainLoop() at the animation interval.
class Director : public Ref {
public:
    static Director* getInstance();

    // Retains the view (and releases the previous one); nullptr clears the slot.
    void setOpenGLView(GLView* view);
    GLView* getOpenGLView() const { return _openGLView; }

    // Seconds between frames; values not above 0 are ignored.
    void setAnimationInterval(float seconds);
    float getAnimationInterval() const { return _animationInterval; }

    Scheduler* getScheduler() const { return _scheduler; }
    EventDispatcher* getEventDispatcher() const { return _eventDispatcher; }

    // While the animation is stopped frames still drain the autorelease pool, but the scheduler
    // is not updated and nothing is drawn.
    void startAnimation();
    void stopAnimation();
    bool isAnimationRunning() const { return !_invalid; }

    // Ends the application loop after the current frame.
    void end();
    bool isEnding() const { return _ending; }

    // One frame: dt from a monotonic clock, scheduler update and drawing when animating, then
    // the autorelease pool is drained.
    void mainLoop();

    // Seconds between the last two frames (0 for the first frame after a (re)start).
    float getDeltaTime() const { return _deltaTime; }
    unsigned int getTotalFrames() const { return _totalFrames; }

    // Called by Application::run when its loop ends: closes and drops the GL view, clears the
    // ending flag and drains the pool, so that a later run starts afresh.
    void purgeDirector();

private:
    Director();
    ~Director() override;
    void calculateDeltaTime();
    void drawScene();

    GLView* _openGLView = nullptr;
    Scheduler* _scheduler = nullptr;
    EventDispatcher* _eventDispatcher = nullptr;
    float _animationInterval = 1.0f / 60;
    float _deltaTime = 0.0f;
    unsigned int _totalFrames = 0;
    bool _invalid = false;
    bool _ending = false;
    bool _nextDeltaTimeZero = true;
    std::chrono::steady_clock::time_point _lastUpdate;
};

}  // namespace cocos2d
