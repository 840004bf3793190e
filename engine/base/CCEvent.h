#pragma once

#include "base/CCRef.h"

namespace cocos2d {

// Base of every event handed to the EventDispatcher.
class Event : public Ref {
public:
    enum class Type {
        CUSTOM,
    };

    explicit Event(Type type);
    ~Event() override;

    Type getType() const { return _type; }
    // A listener may stop the event: the listeners after it do not see it.
    void stopPropagation() { _isStopped = true; }
    bool isStopped() const { return _isStopped; }

protected:
    friend class EventDispatcher;
    void resetPropagation() { _isStopped = false; }

    Type _type;
    bool _isStopped = false;
};

}  // namespace cocos2d
