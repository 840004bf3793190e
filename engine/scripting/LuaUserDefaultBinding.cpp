// Lua class "cc.UserDefault" over cocos2d::UserDefault. The methods without a result of their
// own return the object, so that calls can be chained.
#include <string>

#include "base/CCUserDefault.h"
#include "scripting/LuaBindingSupport.h"
#include "scripting/LuaCocosBindings.h"

namespace cocos2d {
namespace {

// Registration, the type checks, the pushes and the detaching all use this one name. They have to
// agree, or an object pushed by getInstance would not match the type that the methods check for.
const char* const kType = "cc.UserDefault";

// The expected count leaves out the object itself: setForKey passes 2 for key and value,
// deleteValueForKey 1, flush and clearData 0. On nullptr the callers return kBindingFailed at once
// and do not touch the settings.
UserDefault* checkedUserDefault(lua_State* L, const MethodNames& names, int expected) {
    return checkedObject<UserDefault>(L, kType, names, expected);
}

// Native value types and how they travel to and from Lua.
struct IntValue {
    using Type = int;
    // The value types share the shape Type, read and push, so that setForKey and getForKey can be
    // written once and take the conversion as a template argument.
    static bool read(lua_State* L, int idx, Type* out, const char* name) {
        return luaToInt32(L, idx, out, name);
    }
    // A Lua number is a double by default, which holds each 32-bit integer exactly.
    static void push(lua_State* L, Type value) { lua_pushnumber(L, value); }
};

// Lua numbers arrive as doubles, so this type reads into a double first and narrows afterwards.
struct FloatValue {
    using Type = float;
    static bool read(lua_State* L, int idx, Type* out, const char* name) {
        double value = 0;
        // On failure *out keeps what the caller put there, because it is written only after a
        // successful read.
        if (!luaToNumber(L, idx, &value, name)) {
            return false;
        }
        *out = static_cast<float>(value);
        return true;
    }
    // Widening to double is exact but shows the float's rounding: a stored 0.1f reaches Lua as
    // about 0.10000000149, not as 0.1. Scripts that need the closer value have to use the double
    // methods.
    static void push(lua_State* L, Type value) { lua_pushnumber(L, value); }
};

// Type is already double, so the value is read straight into *out with no narrowing step.
struct DoubleValue {
    using Type = double;
    static bool read(lua_State* L, int idx, Type* out, const char* name) {
        return luaToNumber(L, idx, out, name);
    }
    static void push(lua_State* L, Type value) { lua_pushnumber(L, value); }
};

struct BoolValue {
    using Type = bool;
    static bool read(lua_State* L, int idx, Type* out, const char* name) {
        return luaToBoolean(L, idx, out, name);
    }
    static void push(lua_State* L, Type value) { pushLuaBoolean(L, value); }
};

struct StringValue {
    using Type = std::string;
    static bool read(lua_State* L, int idx, Type* out, const char* name) {
        return luaToString(L, idx, out, name);
    }
    // The length is passed along, so zero bytes inside the text are kept; lua_pushstring would
    // stop at the first one.
    static void push(lua_State* L, const Type& value) {
        lua_pushlstring(L, value.data(), value.size());
    }
};

// ud:setXForKey(key, value) -> ud
template <class V, class Setter>
int setForKey(lua_State* L, const MethodNames& names, Setter setter) {
    // Stack slot 1 holds the object, slot 2 the key and slot 3 the value, hence two expected
    // arguments.
    UserDefault* ud = checkedUserDefault(L, names, 2);
    if (ud == nullptr) {
        return kBindingFailed;
    }
    std::string key;
    // The braces value-initialise the variable, giving 0, false or an empty string, so it is never
    // read uninitialised.
    typename V::Type value{};
    // Both conversions run before either result is tested, so a bad key does not keep the value
    // from being checked too.
    const bool keyOk = luaToString(L, 2, &key, names.method);
    const bool valueOk = V::read(L, 3, &value, names.method);
    // The setter is reached only when both arguments converted, so a failed call leaves the stored
    // settings unchanged.
    if (!keyOk || !valueOk) {
        return failInvalidArguments(L, names.function);
    }
    (ud->*setter)(key.c_str(), value);
    return returnFirstArgument(L);
}

// ud:getXForKey(key [, default]) -> value
template <class V, class Getter>
int getForKey(lua_State* L, const MethodNames& names, Getter getter) {
    // checkedUserDefault takes a single expected count, but a getter accepts one or two arguments.
    // The object check and the count check are therefore done separately here, the object first.
    UserDefault* ud = static_cast<UserDefault*>(toUserType(L, 1, kType));
    if (ud == nullptr) {
        return failInvalidObject(L, names.function);
    }
    // The object in slot 1 is not counted: ud:getIntegerForKey("score", 5) gives 2, with the key
    // in slot 2 and the default in slot 3.
    const int argc = argumentsAfterFirst(L);
    if (argc != 1 && argc != 2) {
        // The count reported as expected is 1, the smallest accepted, since the default is
        // optional.
        return failWrongArgumentCount(L, names.method, argc, 1);
    }
    std::string key;
    // Doubles as the default when the script passes none: 0, false or an empty string, depending
    // on V.
    typename V::Type defaultValue{};
    const bool keyOk = luaToString(L, 2, &key, names.method);
    // The short circuit keeps slot 3 from being read when it was not passed. With argc 1 this is
    // true at once and defaultValue stays as initialised.
    const bool defaultOk = argc == 1 || V::read(L, 3, &defaultValue, names.method);
    if (!keyOk || !defaultOk) {
        return failInvalidArguments(L, names.function);
    }
    // For strings the getter returns a temporary, which lives until the end of this statement and
    // so outlasts the push.
    V::push(L, (ud->*getter)(key.c_str(), defaultValue));
    return 1;
}

// Only the value type has to be named; Setter is deduced from the member pointer. That works as
// long as the setter is not overloaded, otherwise it needs a cast like those in the getters.
int setIntegerForKey(lua_State* L) {
    return setForKey<IntValue>(
        L, {"lua_cocos2dx_UserDefault_setIntegerForKey", "cc.UserDefault:setIntegerForKey"},
        &UserDefault::setIntegerForKey);
}

// There is no value to convert, so this does the checks of setForKey itself, with one expected
// argument.
int deleteValueForKey(lua_State* L) {
    const MethodNames names{"lua_cocos2dx_UserDefault_deleteValueForKey",
                            "cc.UserDefault:deleteValueForKey"};
    UserDefault* ud = checkedUserDefault(L, names, 1);
    if (ud == nullptr) {
        return kBindingFailed;
    }
    std::string key;
    if (!luaToString(L, 2, &key, names.method)) {
        return failInvalidArguments(L, names.function);
    }
    ud->deleteValueForKey(key.c_str());
    return returnFirstArgument(L);
}

// The cast picks the overload that takes a default; without it the template could not deduce
// Getter from an overloaded name. That overload also serves calls without a default, which pass 0.
int getFloatForKey(lua_State* L) {
    return getForKey<FloatValue>(
        L, {"lua_cocos2dx_UserDefault_getFloatForKey", "cc.UserDefault:getFloatForKey"},
        static_cast<float (UserDefault::*)(const char*, float)>(&UserDefault::getFloatForKey));
}

int getBoolForKey(lua_State* L) {
    return getForKey<BoolValue>(
        L, {"lua_cocos2dx_UserDefault_getBoolForKey", "cc.UserDefault:getBoolForKey"},
        static_cast<bool (UserDefault::*)(const char*, bool)>(&UserDefault::getBoolForKey));
}

int setDoubleForKey(lua_State* L) {
    return setForKey<DoubleValue>(
        L, {"lua_cocos2dx_UserDefault_setDoubleForKey", "cc.UserDefault:setDoubleForKey"},
        &UserDefault::setDoubleForKey);
}

int setFloatForKey(lua_State* L) {
    return setForKey<FloatValue>(
        L, {"lua_cocos2dx_UserDefault_setFloatForKey", "cc.UserDefault:setFloatForKey"},
        &UserDefault::setFloatForKey);
}

// The string overload takes its default by const reference, unlike the numeric ones, so the member
// pointer type has to spell that out to match.
int getStringForKey(lua_State* L) {
    using Getter = std::string (UserDefault::*)(const char*, const std::string&);
    return getForKey<StringValue>(
        L, {"lua_cocos2dx_UserDefault_getStringForKey", "cc.UserDefault:getStringForKey"},
        static_cast<Getter>(&UserDefault::getStringForKey));
}

int setStringForKey(lua_State* L) {
    return setForKey<StringValue>(
        L, {"lua_cocos2dx_UserDefault_setStringForKey", "cc.UserDefault:setStringForKey"},
        &UserDefault::setStringForKey);
}

// Takes nothing but the object; any further argument makes the check fail before the settings are
// flushed.
int flush(lua_State* L) {
    UserDefault* ud =
        checkedUserDefault(L, {"lua_cocos2dx_UserDefault_flush", "cc.UserDefault:flush"}, 0);
    if (ud == nullptr) {
        return kBindingFailed;
    }
    ud->flush();
    return returnFirstArgument(L);
}

int getIntegerForKey(lua_State* L) {
    return getForKey<IntValue>(
        L, {"lua_cocos2dx_UserDefault_getIntegerForKey", "cc.UserDefault:getIntegerForKey"},
        static_cast<int (UserDefault::*)(const char*, int)>(&UserDefault::getIntegerForKey));
}

int getDoubleForKey(lua_State* L) {
    return getForKey<DoubleValue>(
        L, {"lua_cocos2dx_UserDefault_getDoubleForKey", "cc.UserDefault:getDoubleForKey"},
        static_cast<double (UserDefault::*)(const char*, double)>(&UserDefault::getDoubleForKey));
}

int setBoolForKey(lua_State* L) {
    return setForKey<BoolValue>(
        L, {"lua_cocos2dx_UserDefault_setBoolForKey", "cc.UserDefault:setBoolForKey"},
        &UserDefault::setBoolForKey);
}

// Static functions, called on the class table: the argument count alone is checked.
bool checkStaticCall(lua_State* L, const char* method) {
    // Slot 1 is the class table, which is not counted, so a plain cc.UserDefault:getInstance()
    // gives 0.
    const int argc = argumentsAfterFirst(L);
    if (argc != 0) {
        failWrongArgumentCount(L, method, argc, 0, kWrongArgumentCountStaticFormat);
        return false;
    }
    return true;
}

// Called on the class table, so no userdata is needed to tear the settings object down.
int destroyInstance(lua_State* L) {
    if (!checkStaticCall(L, "cc.UserDefault:destroyInstance")) {
        return kBindingFailed;
    }
    // Userdata that scripts still hold must not reach the destroyed settings object.
    detachUserType(L, UserDefault::getInstance(), kType);
    // This has to follow the detaching, which needs the pointer of the live instance. In the
    // reverse order getInstance would create a new object and the old userdata would stay
    // attached.
    UserDefault::destroyInstance();
    // The first argument is the class table here, not a settings object.
    return returnFirstArgument(L);
}

int getXMLFilePath(lua_State* L) {
    if (!checkStaticCall(L, "cc.UserDefault:getXMLFilePath")) {
        return kBindingFailed;
    }
    // Goes through the same push as the string getter, so the path is handed over with its length.
    StringValue::push(L, UserDefault::getXMLFilePath());
    return 1;
}

int isXMLFileExist(lua_State* L) {
    if (!checkStaticCall(L, "cc.UserDefault:isXMLFileExist")) {
        return kBindingFailed;
    }
    pushLuaBoolean(L, UserDefault::isXMLFileExist());
    return 1;
}

// Unlike its static neighbours this works on an instance, so the object in slot 1 is checked as
// well as the count.
int clearData(lua_State* L) {
    UserDefault* ud = checkedUserDefault(
        L, {"lua_cocos2dx_UserDefault_clearData", "cc.UserDefault:clearData"}, 0);
    if (ud == nullptr) {
        return kBindingFailed;
    }
    ud->clearData();
    return returnFirstArgument(L);
}

int getInstance(lua_State* L) {
    if (!checkStaticCall(L, "cc.UserDefault:getInstance")) {
        return kBindingFailed;
    }
    // Pushing under kType is what lets the instance methods accept this userdata as their first
    // argument later.
    pushUserType(L, UserDefault::getInstance(), kType);
    return 1;
}

}  // namespace

// The type is registered before the class that refers to it, and the functions go between
// beginModule and endModule so that they land in this class's table.
int registerUserDefaultBinding(lua_State* L) {
    registerUserType(L, kType);
    registerClass(L, "UserDefault", kType, "", nullptr);
    beginModule(L, "UserDefault");
    // The string is the name scripts call, while the template argument fixes the native function
    // at compile time. A new method needs an entry here to be reachable from Lua.
    registerFunction(L, "setIntegerForKey", luaBinding<setIntegerForKey>);
    registerFunction(L, "deleteValueForKey", luaBinding<deleteValueForKey>);
    registerFunction(L, "getFloatForKey", luaBinding<getFloatForKey>);
    registerFunction(L, "getBoolForKey", luaBinding<getBoolForKey>);
    registerFunction(L, "setDoubleForKey", luaBinding<setDoubleForKey>);
    registerFunction(L, "setFloatForKey", luaBinding<setFloatForKey>);
    registerFunction(L, "getStringForKey", luaBinding<getStringForKey>);
    registerFunction(L, "setStringForKey", luaBinding<setStringForKey>);
    registerFunction(L, "flush", luaBinding<flush>);
    registerFunction(L, "getIntegerForKey", luaBinding<getIntegerForKey>);
    registerFunction(L, "getDoubleForKey", luaBinding<getDoubleForKey>);
    registerFunction(L, "setBoolForKey", luaBinding<setBoolForKey>);
    registerFunction(L, "destroyInstance", luaBinding<destroyInstance>);
    registerFunction(L, "getXMLFilePath", luaBinding<getXMLFilePath>);
    registerFunction(L, "isXMLFileExist", luaBinding<isXMLFileExist>);
    registerFunction(L, "clearData", luaBinding<clearData>);
    // The engine's manual extension adds the accessor after the sixteen generated functions.
    registerFunction(L, "getInstance", luaBinding<getInstance>);
    endModule(L);
    // Filled in so that the Lua type name can be looked up from the C++ type as well as from the
    // class name.
    scriptTypeByTypeId[typeid(UserDefault).name()] = kType;
    scriptTypeByClass[kType] = kType;
    return 1;
}

}  // namespace cocos2d
