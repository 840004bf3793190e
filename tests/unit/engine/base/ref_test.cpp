/*
 * Tests reference counting and autorelease pools with an object that reports its own destruction
 * through a counter. An object starts with one reference; autorelease hands that reference to the
 * current pool, and draining the pool gives it up. The tests drain in three ways: directly,
 * through a Director frame, and by ending the scope of a nested pool.
 */
#include <gtest/gtest.h>

#include "base/CCAutoreleasePool.h"
#include "base/CCDirector.h"
#include "base/CCRef.h"

using cocos2d::AutoreleasePool;
using cocos2d::Director;
using cocos2d::PoolManager;
using cocos2d::Ref;

namespace {

// Counts its destructions into a caller's counter.
class Tracked : public Ref {
public:
    // Both pointers refer to variables of the test, which must outlive the object because the
    // destructor writes through them.
    explicit Tracked(int* destroyed, Tracked** spawnOnDestroy = nullptr)
        : _destroyed(destroyed), _spawnOnDestroy(spawnOnDestroy) {}
    // The spawned object gets no spawn pointer of its own, so the chain ends after one extra
    // object.
    ~Tracked() override {
        ++*_destroyed;
        if (_spawnOnDestroy) {
            // A destructor that autoreleases a new object while the pool is being drained.
            *_spawnOnDestroy = new Tracked(_destroyed);
            (*_spawnOnDestroy)->autorelease();
        }
    }

private:
    int* _destroyed;
    Tracked** _spawnOnDestroy;
};

void drainCurrentPool() {
    PoolManager::getInstance()->getCurrentPool()->clear();
}

}  // namespace

TEST(RefTest, StartsWithOneReferenceAndLastReleaseDeletes) {
    int destroyed = 0;
    auto* object = new Tracked(&destroyed);
    EXPECT_EQ(object->getReferenceCount(), 1u);
    object->retain();
    EXPECT_EQ(object->getReferenceCount(), 2u);
    object->release();
    EXPECT_EQ(destroyed, 0);
    object->release();
    EXPECT_EQ(destroyed, 1);
}

TEST(RefTest, AutoreleasedObjectLivesUntilThePoolDrains) {
    int destroyed = 0;
    auto* object = new Tracked(&destroyed);
    EXPECT_EQ(object->autorelease(), object);
    EXPECT_TRUE(PoolManager::getInstance()->isObjectInPools(object));
    object->retain();  // the usual "autorelease + retain" ownership
    // The pool gives up its one reference, taking the count from 2 to 1, so the object survives on
    // the reference from retain().
    drainCurrentPool();
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(object->getReferenceCount(), 1u);
    object->release();
    EXPECT_EQ(destroyed, 1);
}

TEST(RefTest, DirectorFrameDrainsThePool) {
    int destroyed = 0;
    (new Tracked(&destroyed))->autorelease();
    Director::getInstance()->mainLoop();
    EXPECT_EQ(destroyed, 1);
}

TEST(RefTest, ObjectAutoreleasedWhileDrainingWaitsForTheNextDrain) {
    int destroyed = 0;
    Tracked* spawned = nullptr;
    (new Tracked(&destroyed, &spawned))->autorelease();
    // Only the first object dies in this drain. The one it spawns enters the pool meanwhile and
    // must not be released in the same pass, so the counter reads 1 and then 2.
    drainCurrentPool();
    EXPECT_EQ(destroyed, 1);
    ASSERT_NE(spawned, nullptr);
    EXPECT_TRUE(PoolManager::getInstance()->isObjectInPools(spawned));
    drainCurrentPool();
    EXPECT_EQ(destroyed, 2);
}

TEST(RefTest, NestedPoolTakesTheObjectsAutoreleasedInItsScope) {
    int destroyed = 0;
    AutoreleasePool* outer = PoolManager::getInstance()->getCurrentPool();
    {
        // Constructing a pool makes it the current one; its destructor releases its objects and
        // makes the outer pool current again.
        AutoreleasePool inner("inner");
        EXPECT_EQ(PoolManager::getInstance()->getCurrentPool(), &inner);
        (new Tracked(&destroyed))->autorelease();
        EXPECT_EQ(inner.size(), 1u);
    }
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(PoolManager::getInstance()->getCurrentPool(), outer);
}

namespace {
// The hook is a plain function that cannot capture anything, so it leaves its result in a global.
Ref* g_lastDestroyed = nullptr;
void rememberDestroyed(Ref* object) {
    g_lastDestroyed = object;
}
}  // namespace

TEST(RefTest, DestroyHookSeesEachDeletedObject) {
    int destroyed = 0;
    Ref::DestroyHook previous = Ref::setDestroyHook(rememberDestroyed);
    auto* object = new Tracked(&destroyed);
    // Taken before the release because only the address is compared; the object itself is gone by
    // then.
    Ref* address = object;
    object->release();
    EXPECT_EQ(g_lastDestroyed, address);
    // The hook is shared by all Ref objects, so the previous one is restored for the tests that
    // follow.
    Ref::setDestroyHook(previous);
}

TEST(RefTest, ObjectsGetDistinctIds) {
    int destroyed = 0;
    auto* first = new Tracked(&destroyed);
    auto* second = new Tracked(&destroyed);
    // Both objects are alive at this point, so the ids must differ between coexisting objects.
    EXPECT_NE(first->_ID, second->_ID);
    EXPECT_EQ(first->_luaID, 0);
    first->release();
    second->release();
}
