#pragma once

#include <string>

#include "base/CCEventCustom.h"

// An event of the simulator's window (menu commands, dropped files) that scripts receive as a
// custom event: a name, a type and a data text.
class AppEvent : public cocos2d::EventCustom {
public:
    AppEvent(const std::string& eventName, int type) : EventCustom(eventName), _eventType(type) {}
    int getEventType() const { return _eventType; }
    void setData(const std::string& data) { setDataString(data); }
    const std::string& getData() const { return getDataString(); }

private:
    int _eventType;
};
