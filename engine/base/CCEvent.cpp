/*
 * Sets an event's type, which selects how listeners are found.
 */
#include "base/CCEvent.h"

namespace cocos2d {

Event::Event(Type type) : _type(type) {}

Event::~Event() = default;

}  // namespace cocos2d
