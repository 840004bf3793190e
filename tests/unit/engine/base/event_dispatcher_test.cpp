/*
 * Checks how custom events reach listeners: matching by name, order by priority, reference counts,
 * and changes to the listener list while an event is being delivered. Listeners add a tag to a
 * shared call log, which the tests compare with the expected sequence. Created listeners are also
 * held by the autorelease pool; tests that clear it early leave the dispatcher's registration as
 * the reference that keeps them alive.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/CCAutoreleasePool.h"
#include "base/CCEventCustom.h"
#include "base/CCEventDispatcher.h"
#include "base/CCEventListenerCustom.h"

using cocos2d::EventCustom;
using cocos2d::EventDispatcher;
using cocos2d::EventListenerCustom;
using cocos2d::PoolManager;

namespace {

class EventDispatcherTest : public ::testing::Test {
protected:
    // Clearing the pool after the release keeps this test's listeners, whose callbacks point into
    // the fixture, from lingering into the next test.
    ~EventDispatcherTest() override {
        _dispatcher->release();
        PoolManager::getInstance()->getCurrentPool()->clear();
    }

    // The tag is captured by value because the callback runs after the argument is gone. The
    // returned pointer is not owned by the caller: it lasts while the pool or the dispatcher holds
    // the listener, so a test that needs it longer must retain it.
    EventListenerCustom* listen(const std::string& name, const std::string& tag, int priority) {
        EventListenerCustom* listener =
            EventListenerCustom::create(name, [this, tag](EventCustom*) { _calls.push_back(tag); });
        EXPECT_TRUE(_dispatcher->addEventListenerWithFixedPriority(listener, priority));
        return listener;
    }

    void dispatch(const std::string& name) {
        EventCustom event(name);
        _dispatcher->dispatchEvent(&event);
    }

    EventDispatcher* _dispatcher = new EventDispatcher();
    std::vector<std::string> _calls;
};

}  // namespace

TEST_F(EventDispatcherTest, DeliversNameDataAndUserDataToListenersOfThatName) {
    int marker = 0;
    std::string seenName, seenData;
    void* seenUser = nullptr;
    _dispatcher->addCustomEventListener("APP.EVENT", [&](EventCustom* event) {
        seenName = event->getEventName();
        seenData = event->getDataString();
        seenUser = event->getUserData();
    });
    // A listener under another name must stay silent, which the empty call log confirms at the
    // end.
    listen("OTHER", "other", 1);
    EventCustom event("APP.EVENT");
    event.setDataString("{\"data\":\"7\",\"name\":\"menuClicked\"}");
    event.setUserData(&marker);
    _dispatcher->dispatchEvent(&event);
    EXPECT_EQ(seenName, "APP.EVENT");
    EXPECT_EQ(seenData, "{\"data\":\"7\",\"name\":\"menuClicked\"}");
    EXPECT_EQ(seenUser, &marker);
    EXPECT_TRUE(_calls.empty());
}

// Lower numbers come first, negative ones included: -3, 1, 1, 5. The two listeners at 1 keep the
// order in which they were added.
TEST_F(EventDispatcherTest, CallsByPriorityThenOrderOfAdding) {
    listen("E", "p5", 5);
    listen("E", "p1-first", 1);
    listen("E", "p1-second", 1);
    listen("E", "p-3", -3);
    dispatch("E");
    EXPECT_EQ(_calls, (std::vector<std::string>{"p-3", "p1-first", "p1-second", "p5"}));
}

TEST_F(EventDispatcherTest, HoldsAReferenceWhileRegistered) {
    EventListenerCustom* listener = listen("E", "x", 1);
    listener->retain();
    PoolManager::getInstance()->getCurrentPool()->clear();
    // Pool, dispatcher and test held one reference each; clearing the pool takes the count from 3
    // to 2.
    EXPECT_EQ(listener->getReferenceCount(), 2u);
    EXPECT_FALSE(_dispatcher->addEventListenerWithFixedPriority(listener, 1));
    _dispatcher->removeEventListener(listener);
    // Removing it again must do nothing: a second release would take away the test's own
    // reference, and the count below would not be 1.
    _dispatcher->removeEventListener(listener);
    EXPECT_FALSE(listener->isRegistered());
    EXPECT_EQ(listener->getReferenceCount(), 1u);
    listener->release();
}

TEST_F(EventDispatcherTest, RemovingByNameDropsEveryListenerOfThatName) {
    listen("E", "a", 1);
    listen("E", "b", 2);
    listen("F", "f", 1);
    _dispatcher->removeCustomEventListeners("E");
    EXPECT_FALSE(_dispatcher->hasEventListener("E"));
    dispatch("E");
    dispatch("F");
    EXPECT_EQ(_calls, (std::vector<std::string>{"f"}));
}

// The disabled listener at 0 comes before the stopper and leaves no tag; the one at 2 comes after
// it and is cut off by stopPropagation.
TEST_F(EventDispatcherTest, DisabledListenerAndStoppedEventAreSkipped) {
    EventListenerCustom* disabled = listen("E", "disabled", 0);
    disabled->setEnabled(false);
    _dispatcher->addCustomEventListener("E", [&](EventCustom* event) {
        _calls.push_back("stopper");
        event->stopPropagation();
    });
    listen("E", "after", 2);
    dispatch("E");
    EXPECT_EQ(_calls, (std::vector<std::string>{"stopper"}));
}

TEST_F(EventDispatcherTest, ListenerMayRemoveItselfAndOthersDuringDispatch) {
    EventListenerCustom* self = nullptr;
    EventListenerCustom* later = nullptr;
    // Created by hand, not through listen(), because the callback has to remove its own listener.
    // Both pointers are captured by reference, so it also sees the value that later gets below.
    self = EventListenerCustom::create("E", [&](EventCustom*) {
        _calls.push_back("self");
        _dispatcher->removeEventListener(self);  // the last reference goes after the dispatch
        _dispatcher->removeEventListener(later);
    });
    _dispatcher->addEventListenerWithFixedPriority(self, 1);
    later = listen("E", "later", 2);
    listen("E", "kept", 3);
    PoolManager::getInstance()->getCurrentPool()->clear();  // only the dispatcher holds them
    dispatch("E");
    dispatch("E");
    // In the first dispatch the listener at 2 is removed before its turn, and the one at 3 still
    // runs. The second dispatch finds just that one.
    EXPECT_EQ(_calls, (std::vector<std::string>{"self", "kept", "kept"}));
}

TEST_F(EventDispatcherTest, ListenerAddedDuringDispatchSeesTheNextEvent) {
    bool added = false;
    _dispatcher->addCustomEventListener("E", [&](EventCustom*) {
        _calls.push_back("adder");
        // The flag limits the adding to the first call; without it the second dispatch would
        // register another listener.
        if (!added) {
            added = true;
            listen("E", "new", 0);
        }
    });
    dispatch("E");
    dispatch("E");
    // The new listener misses the event that was under way. In the next one its priority 0 puts it
    // ahead of the adder, although it was added later.
    EXPECT_EQ(_calls, (std::vector<std::string>{"adder", "new", "adder"}));
}

// The callback drops its own listener along with the others, so the one at 2 is not called even
// for the current event.
TEST_F(EventDispatcherTest, ListenerMayRemoveAllListenersOfItsNameDuringDispatch) {
    _dispatcher->addCustomEventListener("E", [&](EventCustom*) {
        _calls.push_back("clearer");
        _dispatcher->removeCustomEventListeners("E");
    });
    listen("E", "gone", 2);
    PoolManager::getInstance()->getCurrentPool()->clear();
    dispatch("E");
    dispatch("E");
    EXPECT_EQ(_calls, (std::vector<std::string>{"clearer"}));
}

TEST_F(EventDispatcherTest, DispatchCustomEventCarriesTheUserData) {
    int marker = 0;
    void* seen = nullptr;
    _dispatcher->addCustomEventListener("E", [&](EventCustom* e) { seen = e->getUserData(); });
    _dispatcher->dispatchCustomEvent("E", &marker);
    EXPECT_EQ(seen, &marker);
}
