#pragma once

#include <functional>
#include <string>

#include "base/CCRef.h"

namespace cocos2d {

class Event;

// Something that receives the events of one listener id (for custom events: the event name).
class EventListener : public Ref {
public:
    using ListenerID = std::string;

    ~EventListener() override;

    // A disabled listener stays registered but receives nothing.
    void setEnabled(bool enabled) { _isEnabled = enabled; }
    bool isEnabled() const { return _isEnabled; }

    const ListenerID& getListenerID() const { return _listenerID; }
    bool isRegistered() const { return _isRegistered; }
    int getFixedPriority() const { return _fixedPriority; }

    virtual bool checkAvailable() { return _onEvent != nullptr; }

protected:
    friend class EventDispatcher;
    EventListener(const ListenerID& listenerID, const std::function<void(Event*)>& onEvent);

    std::function<void(Event*)> _onEvent;
    ListenerID _listenerID;
    bool _isRegistered = false;
    bool _isEnabled = true;
    int _fixedPriority = 0;
};

}  // namespace cocos2d
