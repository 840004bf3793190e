#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/CCRef.h"

namespace cocos2d {

class Event;
class EventCustom;
class EventListener;
class EventListenerCustom;

// Synchronous event delivery. Listeners of an id are called in ascending fixed priority (equal
// priorities in the order they were added). A listener may add or remove listeners, itself
// included, while an event is dispatched: a removed listener is not called any more, an added one
// sees the next event. The dispatcher holds one reference on each registered listener.
class EventDispatcher : public Ref {
public:
    EventDispatcher();
    ~EventDispatcher() override;

    // Registers the listener (not twice). Returns false for null, already registered or
    // unavailable (no callback) listeners.
    bool addEventListenerWithFixedPriority(EventListener* listener, int fixedPriority);
    // Creates a listener for the custom events named eventName, registered with priority 1.
    EventListenerCustom* addCustomEventListener(const std::string& eventName,
                                                const std::function<void(EventCustom*)>& callback);

    void removeEventListener(EventListener* listener);
    void removeCustomEventListeners(const std::string& customEventName);
    void removeAllEventListeners();

    void dispatchEvent(Event* event);
    // Builds an EventCustom with the name and user data and dispatches it.
    void dispatchCustomEvent(const std::string& eventName, void* optionalUserData = nullptr);

    bool hasEventListener(const std::string& listenerID) const;
    size_t getListenerCount(const std::string& listenerID) const;

    void setEnabled(bool enabled) { _isEnabled = enabled; }
    bool isEnabled() const { return _isEnabled; }

private:
    static std::string listenerIDForEvent(Event* event);

    std::map<std::string, std::vector<EventListener*>> _listenerMap;
    bool _isEnabled = true;
};

}  // namespace cocos2d
