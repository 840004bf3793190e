/*
 * Stores a listener's id and callback; it starts enabled and unregistered, with priority 0.
 */
#include "base/CCEventListener.h"

namespace cocos2d {

EventListener::EventListener(const ListenerID& listenerID,
                             const std::function<void(Event*)>& onEvent)
    : _onEvent(onEvent), _listenerID(listenerID) {}

EventListener::~EventListener() = default;

}  // namespace cocos2d
