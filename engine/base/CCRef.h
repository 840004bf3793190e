#pragma once

namespace cocos2d {

// Intrusive reference counting. An object starts with one reference, owned by its creator;
// autorelease() hands that reference to the current autorelease pool, which the Director drains
// once per frame. The last release() deletes the object.
class Ref {
public:
    // Called just before a Ref is deleted (the script bridge uses it to forget the object).
    using DestroyHook = void (*)(Ref*);

    void retain();
    void release();
    Ref* autorelease();
    unsigned int getReferenceCount() const;

    virtual ~Ref();

    // One hook for the process; nullptr removes it. Returns the previous hook.
    static DestroyHook setDestroyHook(DestroyHook hook);

    // Free for the script bridge: its id of the object's Lua userdata (0 = none).
    int _luaID = 0;
    // Unique id of the object within the process.
    unsigned int _ID;

protected:
    Ref();

    unsigned int _referenceCount = 1;
};

}  // namespace cocos2d

#include "base/CCAutoreleasePool.h"
