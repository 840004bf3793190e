#pragma once

#include <functional>
#include <string>

#include "base/CCEventListener.h"

namespace cocos2d {

class EventCustom;

// Receives the custom events of one name.
class EventListenerCustom : public EventListener {
public:
    // An autoreleased listener; retained by the dispatcher while it is registered.
    static EventListenerCustom* create(const std::string& eventName,
                                       const std::function<void(EventCustom*)>& callback);

    const std::string& getEventName() const { return getListenerID(); }
    bool checkAvailable() override { return _onCustomEvent != nullptr; }

protected:
    EventListenerCustom(const std::string& eventName,
                        const std::function<void(EventCustom*)>& callback);

    std::function<void(EventCustom*)> _onCustomEvent;
};

}  // namespace cocos2d
