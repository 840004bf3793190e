#pragma once

#include <string>

#include "base/CCEvent.h"

namespace cocos2d {

// An event identified by its name, with an optional pointer and data text for the listeners.
class EventCustom : public Event {
public:
    explicit EventCustom(const std::string& eventName);

    const std::string& getEventName() const { return _eventName; }

    void setUserData(void* data) { _userData = data; }
    void* getUserData() const { return _userData; }

    void setDataString(const std::string& data) { _dataString = data; }
    const std::string& getDataString() const { return _dataString; }

protected:
    std::string _eventName;
    void* _userData = nullptr;
    std::string _dataString;
};

}  // namespace cocos2d
