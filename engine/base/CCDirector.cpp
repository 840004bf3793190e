/*
 * Drives frames by joining a clock, the scheduler, the GL view and the autorelease pool.
 * mainLoop() measures dt, updates the scheduler with it and draws, then drains the current pool.
 * Stopping the animation skips the two middle steps, while end() just raises a flag for the
 * caller's loop to read. purgeDirector() drops the view but keeps the scheduler and the
 * dispatcher.
 */
#include "base/CCDirector.h"

#include <GL/gl.h>

#include "base/CCAutoreleasePool.h"
#include "base/CCEventDispatcher.h"
#include "base/CCGLView.h"
#include "base/CCScheduler.h"

namespace cocos2d {

namespace {
Director* g_director = nullptr;
}

Director* Director::getInstance() {
    if (!g_director) {
        g_director = new Director();
    }
    return g_director;
}

Director::Director() : _scheduler(new Scheduler()), _eventDispatcher(new EventDispatcher()) {
    // Make sure the pools exist before the first autorelease.
    PoolManager::getInstance();
}

Director::~Director() {
    setOpenGLView(nullptr);
    _eventDispatcher->release();
    _scheduler->release();
}

// The new view is retained before the old one is released, in case the old one holds the last
// other reference to it.
void Director::setOpenGLView(GLView* view) {
    if (view == _openGLView) {
        return;
    }
    if (view) {
        view->retain();
    }
    if (_openGLView) {
        _openGLView->release();
    }
    _openGLView = view;
}

void Director::setAnimationInterval(float seconds) {
    // NaN fails this test too and leaves the old interval in place.
    if (seconds > 0.0f) {
        _animationInterval = seconds;
    }
}

void Director::startAnimation() {
    if (_invalid) {
        // The first frame after a pause must not see the whole pause as its dt.
        _nextDeltaTimeZero = true;
    }
    _invalid = false;
}

void Director::stopAnimation() {
    _invalid = true;
}

void Director::end() {
    _ending = true;
}

void Director::calculateDeltaTime() {
    auto now = std::chrono::steady_clock::now();
    // The first frame has no predecessor: _lastUpdate is still the clock's epoch, so the flag
    // starts out true and makes dt 0.
    if (_nextDeltaTimeZero) {
        _deltaTime = 0.0f;
        _nextDeltaTimeZero = false;
    } else {
        _deltaTime = std::chrono::duration<float>(now - _lastUpdate).count();
        if (_deltaTime < 0.0f) {
            _deltaTime = 0.0f;
        }
    }
    _lastUpdate = now;
}

void Director::drawScene() {
    if (!_openGLView || !_openGLView->isOpenGLReady()) {
        return;
    }
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    _openGLView->swapBuffers();
}

void Director::mainLoop() {
    calculateDeltaTime();
    // Tested once per frame: a stopAnimation() during the update still lets this frame draw and
    // count.
    if (!_invalid) {
        _scheduler->update(_deltaTime);
        drawScene();
        ++_totalFrames;
    }
    PoolManager::getInstance()->getCurrentPool()->clear();
}

void Director::purgeDirector() {
    if (_openGLView) {
        _openGLView->end();
        setOpenGLView(nullptr);
    }
    _ending = false;
    _nextDeltaTimeZero = true;
    PoolManager::getInstance()->getCurrentPool()->clear();
}

}  // namespace cocos2d
