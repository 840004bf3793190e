/*
 * Delays releases: a pool keeps the references handed to it and gives them up together when it is
 * cleared or destroyed. Pools put themselves on the manager's stack as they are built, and the top
 * one is current. The manager is created on first use together with its bottom pool, so the stack
 * does not start empty.
 */
#include "base/CCAutoreleasePool.h"

#include <algorithm>

#include "base/CCRef.h"

namespace cocos2d {

AutoreleasePool::AutoreleasePool(const std::string& name) : _name(name) {
    _managedObjects.reserve(150);
    PoolManager::getInstance()->push(this);
}

AutoreleasePool::~AutoreleasePool() {
    clear();
    PoolManager::getInstance()->pop();
}

void AutoreleasePool::addObject(Ref* object) {
    _managedObjects.push_back(object);
}

void AutoreleasePool::clear() {
    // Swap first: a destructor run by release() may autorelease new objects into this pool.
    std::vector<Ref*> releasing;
    releasing.swap(_managedObjects);
    for (Ref* object : releasing) {
        object->release();
    }
}

bool AutoreleasePool::contains(Ref* object) const {
    return std::find(_managedObjects.begin(), _managedObjects.end(), object) !=
           _managedObjects.end();
}

namespace {
PoolManager* g_poolManager = nullptr;
}

PoolManager* PoolManager::getInstance() {
    if (!g_poolManager) {
        // Set before the bottom pool is built: that pool's constructor calls getInstance() again
        // and would otherwise recurse without end.
        g_poolManager = new PoolManager();
        // The bottom pool pushes itself onto the new manager.
        new AutoreleasePool("cocos2d autorelease pool");
    }
    return g_poolManager;
}

void PoolManager::destroyInstance() {
    // The pointer is reset after the delete, because the pools destroyed by it still pop
    // themselves through getInstance().
    delete g_poolManager;
    g_poolManager = nullptr;
}

PoolManager::PoolManager() {
    _releasePoolStack.reserve(10);
}

PoolManager::~PoolManager() {
    while (!_releasePoolStack.empty()) {
        // The pool's destructor pops it.
        delete _releasePoolStack.back();
    }
}

AutoreleasePool* PoolManager::getCurrentPool() const {
    return _releasePoolStack.back();
}

bool PoolManager::isObjectInPools(Ref* object) const {
    for (const AutoreleasePool* pool : _releasePoolStack) {
        if (pool->contains(object)) {
            return true;
        }
    }
    return false;
}

void PoolManager::push(AutoreleasePool* pool) {
    _releasePoolStack.push_back(pool);
}

// Removes whichever pool is on top, so pools must be destroyed in the reverse order of their
// creation.
void PoolManager::pop() {
    _releasePoolStack.pop_back();
}

}  // namespace cocos2d
