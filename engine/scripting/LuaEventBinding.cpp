// Lua classes "cc.Event", "cc.EventCustom", "cc.EventListener", "cc.EventListenerCustom" and
// "cc.EventDispatcher": scripts listen for the custom events that native code dispatches.
#include <memory>
#include <string>

#include "base/CCEventCustom.h"
#include "base/CCEventDispatcher.h"
#include "base/CCEventListenerCustom.h"
#include "scripting/CCLuaStack.h"
#include "scripting/LuaBindingSupport.h"
#include "scripting/LuaCocosBindings.h"

namespace cocos2d {
namespace {

const char* const kEventCustom = "cc.EventCustom";
const char* const kDispatcher = "cc.EventDispatcher";

// A Lua function kept for a native listener. The listener may outlive the Lua state, so the
// state is found again by its stack's serial on every call.
class LuaFunctionHandle {
public:
    // The handle takes over refId and gives it back in its destructor, so the caller must not
    // release it too. The stack must not be null, since its serial is read here; listenerCreate
    // checks that first.
    LuaFunctionHandle(LuaStack* stack, int refId) : _serial(stack->getSerial()), _refId(refId) {}
    ~LuaFunctionHandle() {
        // When the stack is already gone there is no state left to remove the reference from, so
        // nothing is done.
        if (LuaStack* stack = LuaStack::findBySerial(_serial)) {
            removeLuaFunctionRef(stack->getState(), _refId);
        }
    }
    // A copy would remove the same Lua reference twice. Sharing goes through the shared_ptr made
    // in listenerCreate instead.
    LuaFunctionHandle(const LuaFunctionHandle&) = delete;
    LuaFunctionHandle& operator=(const LuaFunctionHandle&) = delete;

    // Pushes the function and then the event, the order a Lua call needs, and calls it with that
    // one argument. The state comes from the stack that was found, not from a lua_State kept since
    // the listener was created.
    void callWith(EventCustom* event) const {
        LuaStack* stack = LuaStack::findBySerial(_serial);
        // With the Lua state gone the event is passed over silently, so a listener still held by
        // native code does no harm when it fires.
        if (stack == nullptr) {
            return;
        }
        lua_State* L = stack->getState();
        // The dispatch may have been started by a script through dispatchEvent, with that call's
        // values still on the stack. Restoring the height drops whatever the callback leaves
        // behind and keeps repeated events from growing the stack.
        const int top = lua_gettop(L);
        pushLuaFunctionByRef(L, _refId);
        stack->pushObject(event, kEventCustom);
        stack->callFunction(1);
        lua_settop(L, top);
    }

private:
    uint64_t _serial;
    int _refId;
};

// Serves cc.EventCustom:new(name): the class table is at index 1 and the name at index 2, so
// exactly one further argument is accepted.
int eventCustomNew(lua_State* L) {
    const int argc = argumentsAfterFirst(L);
    if (argc != 1) {
        return failWrongArgumentCount(L, "cc.EventCustom:new", argc, 1,
                                      kWrongArgumentCountStaticFormat);
    }
    std::string name;
    if (!luaToString(L, 2, &name, "cc.EventCustom:new")) {
        return failInvalidArguments(L, "lua_cocos2dx_EventCustom_constructor");
    }
    auto* event = new EventCustom(name);
    // The reference that came with new goes to the autorelease pool, so there is no release here.
    // Native code that wants to keep the event longer has to retain it.
    event->autorelease();
    pushRefObject(L, event, kEventCustom);
    return 1;
}

int getEventName(lua_State* L) {
    auto* event = checkedRefObject<EventCustom>(
        L, kEventCustom, {"lua_cocos2dx_EventCustom_getEventName", "cc.EventCustom:getEventName"},
        0);
    if (event == nullptr) {
        return kBindingFailed;
    }
    const std::string& name = event->getEventName();
    // Pushed with its length, so zero bytes inside the name do not cut it short.
    lua_pushlstring(L, name.data(), name.size());
    return 1;
}

int getDataString(lua_State* L) {
    auto* event = checkedRefObject<EventCustom>(
        L, kEventCustom, {"lua_cocos2dx_EventCustom_getDataString", "cc.EventCustom:getDataString"},
        0);
    if (event == nullptr) {
        return kBindingFailed;
    }
    const std::string& data = event->getDataString();
    // The data is pushed by length as well, so a string with embedded zero bytes reaches the
    // script whole.
    lua_pushlstring(L, data.data(), data.size());
    return 1;
}

int setDataString(lua_State* L) {
    const MethodNames names{"lua_cocos2dx_EventCustom_setDataString",
                            "cc.EventCustom:setDataString"};
    auto* event = checkedRefObject<EventCustom>(L, kEventCustom, names, 1);
    if (event == nullptr) {
        return kBindingFailed;
    }
    std::string data;
    if (!luaToString(L, 2, &data, names.method)) {
        return failInvalidArguments(L, names.function);
    }
    event->setDataString(data);
    return returnFirstArgument(L);
}

// Serves cc.EventListenerCustom:create(name, callback), with the name at index 2 and the function
// at index 3. The Lua function stays referenced for as long as the native callback exists.
int listenerCreate(lua_State* L) {
    const char* const functionName = "lua_cocos2dx_EventListenerCustom_create";
    const int argc = argumentsAfterFirst(L);
    if (argc != 2) {
        return failWrongArgumentCount(L, "cc.EventListenerCustom:create", argc, 2,
                                      kWrongArgumentCountStaticFormat);
    }
    LuaStack* stack = LuaStack::fromState(L);
    std::string name;
    // Everything is checked before refLuaFunction runs, so a refused call leaves no function
    // reference behind. A state without a LuaStack is refused as well, because the handle needs
    // the serial of one.
    if (!luaToString(L, 2, &name, "cc.EventListenerCustom:create") || !lua_isfunction(L, 3) ||
        stack == nullptr) {
        return failInvalidArguments(L, functionName);
    }
    // The lambda holds the handle through a shared_ptr, so copies of the callback share one Lua
    // reference. It is removed when the last copy is destroyed.
    auto handle = std::make_shared<LuaFunctionHandle>(stack, refLuaFunction(L, 3));
    auto* listener = EventListenerCustom::create(
        name, [handle](EventCustom* event) { handle->callWith(event); });
    pushRefObject(L, listener, "cc.EventListenerCustom");
    return 1;
}

// The counterpart of a plain self check for the dispatcher methods: `expected` leaves out the
// dispatcher at index 1, and null makes the caller return kBindingFailed.
EventDispatcher* checkedDispatcher(lua_State* L, const MethodNames& names, int expected) {
    return checkedRefObject<EventDispatcher>(L, kDispatcher, names, expected);
}

int addEventListenerWithFixedPriority(lua_State* L) {
    const MethodNames names{"lua_cocos2dx_EventDispatcher_addEventListenerWithFixedPriority",
                            "cc.EventDispatcher:addEventListenerWithFixedPriority"};
    EventDispatcher* dispatcher = checkedDispatcher(L, names, 2);
    if (dispatcher == nullptr) {
        return kBindingFailed;
    }
    // Asks for the base type, so a listener made by cc.EventListenerCustom:create fits through its
    // registered base "cc.EventListener".
    auto* listener = toRefObject<EventListener>(L, 2, "cc.EventListener");
    int priority = 0;
    const bool priorityOk = luaToInt32(L, 3, &priority, names.method);
    // Both arguments are converted before either result is tested, so nothing is added to the
    // dispatcher unless both are good.
    if (listener == nullptr || !priorityOk) {
        return failInvalidArguments(L, names.function);
    }
    dispatcher->addEventListenerWithFixedPriority(listener, priority);
    return returnFirstArgument(L);
}

int removeEventListener(lua_State* L) {
    const MethodNames names{"lua_cocos2dx_EventDispatcher_removeEventListener",
                            "cc.EventDispatcher:removeEventListener"};
    EventDispatcher* dispatcher = checkedDispatcher(L, names, 1);
    if (dispatcher == nullptr) {
        return kBindingFailed;
    }
    // The script has to pass the listener object itself, so it must keep what create returned if
    // it wants to remove that listener alone. removeCustomEventListeners works by event name
    // instead.
    auto* listener = toRefObject<EventListener>(L, 2, "cc.EventListener");
    if (listener == nullptr) {
        return failInvalidArguments(L, names.function);
    }
    dispatcher->removeEventListener(listener);
    return returnFirstArgument(L);
}

int removeCustomEventListeners(lua_State* L) {
    const MethodNames names{"lua_cocos2dx_EventDispatcher_removeCustomEventListeners",
                            "cc.EventDispatcher:removeCustomEventListeners"};
    EventDispatcher* dispatcher = checkedDispatcher(L, names, 1);
    if (dispatcher == nullptr) {
        return kBindingFailed;
    }
    std::string name;
    if (!luaToString(L, 2, &name, names.method)) {
        return failInvalidArguments(L, names.function);
    }
    dispatcher->removeCustomEventListeners(name);
    return returnFirstArgument(L);
}

int dispatchEvent(lua_State* L) {
    const MethodNames names{"lua_cocos2dx_EventDispatcher_dispatchEvent",
                            "cc.EventDispatcher:dispatchEvent"};
    EventDispatcher* dispatcher = checkedDispatcher(L, names, 1);
    if (dispatcher == nullptr) {
        return kBindingFailed;
    }
    // "cc.Event" is the registered base of "cc.EventCustom", so events made by eventCustomNew are
    // accepted here. Their Lua listeners are then reached through LuaFunctionHandle::callWith.
    auto* event = toRefObject<Event>(L, 2, "cc.Event");
    if (event == nullptr) {
        return failInvalidArguments(L, names.function);
    }
    dispatcher->dispatchEvent(event);
    return returnFirstArgument(L);
}

// Registers the type but does not open its table: the caller follows with beginModule and
// endModule under the same name. The typeid map is not filled here, since this helper knows only
// strings and not the C++ class.
void registerRefClass(lua_State* L, const char* name, const char* typeName, const char* base) {
    registerUserType(L, typeName);
    registerClass(L, name, typeName, base, nullptr);
    scriptTypeByClass[typeName] = typeName;
}

}  // namespace

// Base classes come before the classes that name them: "cc.Event" before "cc.EventCustom", and
// "cc.EventListener" before "cc.EventListenerCustom". Keep that order when adding a class.
int registerEventBindings(lua_State* L) {
    registerRefClass(L, "Event", "cc.Event", "cc.Ref");
    beginModule(L, "Event");
    endModule(L);

    registerRefClass(L, "EventCustom", kEventCustom, "cc.Event");
    beginModule(L, "EventCustom");
    registerFunction(L, "new", luaBinding<eventCustomNew>);
    registerFunction(L, "getEventName", luaBinding<getEventName>);
    registerFunction(L, "getDataString", luaBinding<getDataString>);
    registerFunction(L, "setDataString", luaBinding<setDataString>);
    endModule(L);

    registerRefClass(L, "EventListener", "cc.EventListener", "cc.Ref");
    beginModule(L, "EventListener");
    endModule(L);

    registerRefClass(L, "EventListenerCustom", "cc.EventListenerCustom", "cc.EventListener");
    beginModule(L, "EventListenerCustom");
    registerFunction(L, "create", luaBinding<listenerCreate>);
    endModule(L);

    registerRefClass(L, "EventDispatcher", kDispatcher, "cc.Ref");
    beginModule(L, "EventDispatcher");
    registerFunction(L, "addEventListenerWithFixedPriority",
                     luaBinding<addEventListenerWithFixedPriority>);
    registerFunction(L, "removeEventListener", luaBinding<removeEventListener>);
    registerFunction(L, "removeCustomEventListeners", luaBinding<removeCustomEventListeners>);
    registerFunction(L, "dispatchEvent", luaBinding<dispatchEvent>);
    endModule(L);

    // Only these three concrete classes get a typeid entry; "cc.Event" and "cc.EventListener" are
    // registered purely as base types.
    scriptTypeByTypeId[typeid(EventCustom).name()] = kEventCustom;
    scriptTypeByTypeId[typeid(EventListenerCustom).name()] = "cc.EventListenerCustom";
    scriptTypeByTypeId[typeid(EventDispatcher).name()] = kDispatcher;
    return 1;
}

}  // namespace cocos2d
