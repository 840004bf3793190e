// Lua classes "cc.Director" and "cc.Scheduler".
#include "base/CCDirector.h"
#include "base/CCEventDispatcher.h"
#include "base/CCScheduler.h"
#include "scripting/LuaBindingSupport.h"
#include "scripting/LuaCocosBindings.h"

namespace cocos2d {
namespace {

const char* const kType = "cc.Director";

// `expected` counts the arguments after the object itself: 0 for the getters and end, 1 for
// setAnimationInterval. Callers return kBindingFailed as soon as this gives null and make no
// native call.
Director* checkedDirector(lua_State* L, const MethodNames& names, int expected) {
    return checkedRefObject<Director>(L, kType, names, expected);
}

// Scripts call this on the class table, as cc.Director:getInstance(), so no native object stands
// at index 1. That is why the arguments are counted here directly instead of going through
// checkedDirector.
int getInstance(lua_State* L) {
    const int argc = argumentsAfterFirst(L);
    if (argc != 0) {
        return failWrongArgumentCount(L, "cc.Director:getInstance", argc, 0,
                                      kWrongArgumentCountStaticFormat);
    }
    pushRefObject(L, Director::getInstance(), kType);
    return 1;
}

int getEventDispatcher(lua_State* L) {
    Director* director = checkedDirector(
        L, {"lua_cocos2dx_Director_getEventDispatcher", "cc.Director:getEventDispatcher"}, 0);
    if (director == nullptr) {
        return kBindingFailed;
    }
    pushRefObject(L, director->getEventDispatcher(), "cc.EventDispatcher");
    return 1;
}

int getScheduler(lua_State* L) {
    Director* director =
        checkedDirector(L, {"lua_cocos2dx_Director_getScheduler", "cc.Director:getScheduler"}, 0);
    if (director == nullptr) {
        return kBindingFailed;
    }
    pushRefObject(L, director->getScheduler(), "cc.Scheduler");
    return 1;
}

int getAnimationInterval(lua_State* L) {
    Director* director = checkedDirector(
        L, {"lua_cocos2dx_Director_getAnimationInterval", "cc.Director:getAnimationInterval"}, 0);
    if (director == nullptr) {
        return kBindingFailed;
    }
    lua_pushnumber(L, director->getAnimationInterval());
    return 1;
}

int setAnimationInterval(lua_State* L) {
    const MethodNames names{"lua_cocos2dx_Director_setAnimationInterval",
                            "cc.Director:setAnimationInterval"};
    Director* director = checkedDirector(L, names, 1);
    if (director == nullptr) {
        return kBindingFailed;
    }
    double seconds = 0;
    // Index 1 holds the director, so the value passed by the script is at index 2.
    if (!luaToNumber(L, 2, &seconds, names.method)) {
        return failInvalidArguments(L, names.function);
    }
    // Lua numbers are doubles and the director takes a float, so a value such as 1/60 is rounded
    // here. A script should not expect to read back exactly the number it set.
    director->setAnimationInterval(static_cast<float>(seconds));
    return returnFirstArgument(L);
}

int end(lua_State* L) {
    Director* director = checkedDirector(L, {"lua_cocos2dx_Director_end", "cc.Director:end"}, 0);
    if (director == nullptr) {
        return kBindingFailed;
    }
    director->end();
    return returnFirstArgument(L);
}

}  // namespace

// The scheduler class has no methods of its own, but it must exist because getScheduler pushes its
// object under the type name "cc.Scheduler". Each beginModule needs its endModule, or later
// functions would land in the wrong table.
int registerDirectorBinding(lua_State* L) {
    registerUserType(L, "cc.Scheduler");
    registerClass(L, "Scheduler", "cc.Scheduler", "cc.Ref", nullptr);
    beginModule(L, "Scheduler");
    endModule(L);

    registerUserType(L, kType);
    registerClass(L, "Director", kType, "cc.Ref", nullptr);
    beginModule(L, "Director");
    registerFunction(L, "getInstance", luaBinding<getInstance>);
    registerFunction(L, "getEventDispatcher", luaBinding<getEventDispatcher>);
    registerFunction(L, "getScheduler", luaBinding<getScheduler>);
    registerFunction(L, "getAnimationInterval", luaBinding<getAnimationInterval>);
    registerFunction(L, "setAnimationInterval", luaBinding<setAnimationInterval>);
    registerFunction(L, "end", luaBinding<end>);
    // "end" is a Lua keyword: scripts call director:endToLua() (or director["end"](director)).
    registerFunction(L, "endToLua", luaBinding<end>);
    endModule(L);
    // The first map is keyed by the typeid name of the C++ class and the second by the script type
    // name. The strings must match those given to registerUserType and pushRefObject.
    scriptTypeByTypeId[typeid(Director).name()] = kType;
    scriptTypeByClass[kType] = kType;
    scriptTypeByTypeId[typeid(Scheduler).name()] = "cc.Scheduler";
    scriptTypeByClass["cc.Scheduler"] = "cc.Scheduler";
    return 1;
}

}  // namespace cocos2d
