/*
 * Counts references inside the object and deletes it when release() takes the count from 1 to 0;
 * the destroy hook then runs from the base destructor.
 */
#include "base/CCRef.h"

#include <atomic>
#include <cstdlib>

#include "base/CCAutoreleasePool.h"
#include "base/CCLog.h"

namespace cocos2d {

namespace {
// Incremented before use, so the first object gets id 1.
std::atomic<unsigned int> g_nextObjectID{0};
Ref::DestroyHook g_destroyHook = nullptr;
}  // namespace

Ref::Ref() : _ID(++g_nextObjectID) {}

Ref::~Ref() {
    // Derived destructors have already finished, so the hook can rely only on Ref's own fields,
    // such as _luaID and _ID.
    if (g_destroyHook) {
        g_destroyHook(this);
    }
}

Ref::DestroyHook Ref::setDestroyHook(DestroyHook hook) {
    DestroyHook previous = g_destroyHook;
    g_destroyHook = hook;
    return previous;
}

void Ref::retain() {
    ++_referenceCount;
}

void Ref::release() {
    if (_referenceCount == 0) {
        // A release too many is a bug of the caller; deleting again would corrupt the heap.
        log("Ref::release: object %u has no reference left", _ID);
        abort();
    }
    if (--_referenceCount == 0) {
        delete this;
    }
}

Ref* Ref::autorelease() {
    PoolManager::getInstance()->getCurrentPool()->addObject(this);
    return this;
}

unsigned int Ref::getReferenceCount() const {
    return _referenceCount;
}

}  // namespace cocos2d
