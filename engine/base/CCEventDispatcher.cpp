/*
 * Delivers events synchronously to listeners kept in a map from listener id to a list sorted by
 * priority. Registration adds a reference and a flag, and the removal methods undo both. An id
 * stays in the map just as long as it has listeners. Dispatch derives the id from the event and
 * works on a copy of the list, so callbacks may change the map.
 */
#include "base/CCEventDispatcher.h"

#include <algorithm>

#include "base/CCEvent.h"
#include "base/CCEventCustom.h"
#include "base/CCEventListener.h"
#include "base/CCEventListenerCustom.h"

namespace cocos2d {

EventDispatcher::EventDispatcher() = default;

EventDispatcher::~EventDispatcher() {
    removeAllEventListeners();
}

bool EventDispatcher::addEventListenerWithFixedPriority(EventListener* listener,
                                                        int fixedPriority) {
    if (!listener || listener->isRegistered() || !listener->checkAvailable()) {
        return false;
    }
    listener->retain();
    listener->_isRegistered = true;
    listener->_fixedPriority = fixedPriority;
    std::vector<EventListener*>& listeners = _listenerMap[listener->getListenerID()];
    // upper_bound finds the place after equal priorities, which keeps the order of adding: a
    // listener of priority 1 joining 1, 1, 5 goes to index 2.
    auto at = std::upper_bound(
        listeners.begin(), listeners.end(), fixedPriority,
        [](int priority, const EventListener* l) { return priority < l->getFixedPriority(); });
    listeners.insert(at, listener);
    return true;
}

EventListenerCustom* EventDispatcher::addCustomEventListener(
    const std::string& eventName, const std::function<void(EventCustom*)>& callback) {
    // The new listener is autoreleased, so when registration fails for an empty callback the pool
    // disposes of it and the caller gets null.
    EventListenerCustom* listener = EventListenerCustom::create(eventName, callback);
    if (!addEventListenerWithFixedPriority(listener, 1)) {
        return nullptr;
    }
    return listener;
}

void EventDispatcher::removeEventListener(EventListener* listener) {
    if (!listener || !listener->isRegistered()) {
        return;
    }
    auto found = _listenerMap.find(listener->getListenerID());
    // The registered flag alone is not enough: removeCustomEventListeners() takes a whole list out
    // of the map before it resets the flags one by one.
    if (found == _listenerMap.end()) {
        return;
    }
    std::vector<EventListener*>& listeners = found->second;
    auto at = std::find(listeners.begin(), listeners.end(), listener);
    if (at == listeners.end()) {
        return;
    }
    listeners.erase(at);
    if (listeners.empty()) {
        _listenerMap.erase(found);
    }
    listener->_isRegistered = false;
    // Released last, as this may destroy the listener.
    listener->release();
}

void EventDispatcher::removeCustomEventListeners(const std::string& customEventName) {
    auto found = _listenerMap.find(customEventName);
    if (found == _listenerMap.end()) {
        return;
    }
    std::vector<EventListener*> listeners;
    listeners.swap(found->second);
    // The entry goes before any release, so a destructor that calls back into the dispatcher finds
    // a consistent map. customEventName may refer to the erased key itself (see
    // removeAllEventListeners) and must not be read from here on.
    _listenerMap.erase(found);
    for (EventListener* listener : listeners) {
        listener->_isRegistered = false;
        listener->release();
    }
}

void EventDispatcher::removeAllEventListeners() {
    // Starts again from the first entry each time, because releasing listeners may change the map
    // and invalidate iterators.
    while (!_listenerMap.empty()) {
        removeCustomEventListeners(_listenerMap.begin()->first);
    }
}

std::string EventDispatcher::listenerIDForEvent(Event* event) {
    switch (event->getType()) {
        case Event::Type::CUSTOM:
            return static_cast<EventCustom*>(event)->getEventName();
    }
    return std::string();
}

void EventDispatcher::dispatchEvent(Event* event) {
    if (!event || !_isEnabled) {
        return;
    }
    auto found = _listenerMap.find(listenerIDForEvent(event));
    if (found == _listenerMap.end()) {
        return;
    }
    // Walk a retained snapshot: listeners may add or remove listeners (themselves too) from
    // their callbacks. One that was removed meanwhile is skipped; one added now waits for the
    // next event.
    std::vector<EventListener*> snapshot = found->second;
    for (EventListener* listener : snapshot) {
        listener->retain();
    }
    // Lets an event object that was stopped in an earlier dispatch be sent again.
    event->resetPropagation();
    for (EventListener* listener : snapshot) {
        // Checked just before each call, since an earlier callback may have stopped the event or
        // removed or disabled this listener.
        if (!event->isStopped() && listener->isRegistered() && listener->isEnabled()) {
            listener->_onEvent(event);
        }
    }
    for (EventListener* listener : snapshot) {
        listener->release();
    }
}

void EventDispatcher::dispatchCustomEvent(const std::string& eventName, void* optionalUserData) {
    // The event lives on the stack, so listeners must not keep the pointer after their callback
    // returns.
    EventCustom event(eventName);
    event.setUserData(optionalUserData);
    dispatchEvent(&event);
}

bool EventDispatcher::hasEventListener(const std::string& listenerID) const {
    return getListenerCount(listenerID) > 0;
}

size_t EventDispatcher::getListenerCount(const std::string& listenerID) const {
    auto found = _listenerMap.find(listenerID);
    return found == _listenerMap.end() ? 0 : found->second.size();
}

}  // namespace cocos2d
