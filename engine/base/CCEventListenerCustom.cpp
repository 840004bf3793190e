/*
 * Adapts a callback taking EventCustom to the general one that the dispatcher calls.
 */
#include "base/CCEventListenerCustom.h"

#include "base/CCEventCustom.h"

namespace cocos2d {

EventListenerCustom::EventListenerCustom(const std::string& eventName,
                                         const std::function<void(EventCustom*)>& callback)
    : EventListener(eventName, nullptr), _onCustomEvent(callback) {
    // Set in the body because it captures this. The cast relies on custom listeners being
    // registered under event names, which custom events alone use as ids.
    _onEvent = [this](Event* event) {
        if (_onCustomEvent) {
            _onCustomEvent(static_cast<EventCustom*>(event));
        }
    };
}

EventListenerCustom* EventListenerCustom::create(
    const std::string& eventName, const std::function<void(EventCustom*)>& callback) {
    auto* listener = new EventListenerCustom(eventName, callback);
    listener->autorelease();
    return listener;
}

}  // namespace cocos2d
