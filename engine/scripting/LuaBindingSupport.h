#pragma once

// Helpers shared by the engine's hand-written bindings.
//
// Lua raises errors with longjmp, which skips C++ destructors. A binding therefore does its work
// in a body function that pushes the error message and returns kBindingFailed; the wrapper
// luaBinding<Body> raises it after every C++ object of the body is gone.

#include "base/CCRef.h"
#include "scripting/LuaBinding.h"

namespace cocos2d {

constexpr int kBindingFailed = -1;

template <int (*Body)(lua_State*)>
int luaBinding(lua_State* L) {
    const int results = Body(L);
    if (results == kBindingFailed) {
        return lua_error(L);
    }
    return results;
}

inline int failBinding(lua_State* L, const char* message) {
    lua_pushstring(L, message);
    return kBindingFailed;
}

// "invalid arguments in function '<functionName>'".
inline int failInvalidArguments(lua_State* L, const char* functionName) {
    lua_pushfstring(L, "invalid arguments in function '%s'", functionName);
    return kBindingFailed;
}

// "invalid 'cobj' in function '<functionName>'": argument 1 is no object of the class.
inline int failInvalidObject(lua_State* L, const char* functionName) {
    lua_pushfstring(L, "invalid 'cobj' in function '%s'", functionName);
    return kBindingFailed;
}

inline int failWrongArgumentCount(lua_State* L, const char* name, int got, int expected,
                                  const char* format = kWrongArgumentCountFormat) {
    lua_pushfstring(L, format, name, got, expected);
    return kBindingFailed;
}

// Objects derived from Ref are pushed as Ref* (LuaStack::pushObject); this casts back.
template <class T>
T* toRefObject(lua_State* L, int idx, const char* typeName) {
    return static_cast<T*>(static_cast<Ref*>(toUserType(L, idx, typeName)));
}

// Pushes a Ref object; its userdata is cut loose when the object dies (see LuaStack).
inline void pushRefObject(lua_State* L, Ref* object, const char* typeName) {
    if (object != nullptr) {
        object->_luaID = 1;
    }
    pushUserType(L, object, typeName);
}

// The number of arguments after the first one (the object, or the class table).
inline int argumentsAfterFirst(lua_State* L) {
    return lua_gettop(L) - 1;
}

// Cuts the stack back to the first argument and returns it.
inline int returnFirstArgument(lua_State* L) {
    lua_settop(L, 1);
    return 1;
}

// Describes one method: its binding function's name and its "Class:method" text.
struct MethodNames {
    const char* function;
    const char* method;
};

// The object of argument 1 as T and the argument count after it, checked. nullptr with the
// error message pushed when either is wrong.
template <class T>
T* checkedObject(lua_State* L, const char* typeName, const MethodNames& names, int expected) {
    T* object = static_cast<T*>(toUserType(L, 1, typeName));
    if (object == nullptr) {
        failInvalidObject(L, names.function);
        return nullptr;
    }
    const int argc = argumentsAfterFirst(L);
    if (argc != expected) {
        failWrongArgumentCount(L, names.method, argc, expected);
        return nullptr;
    }
    return object;
}

// The same for objects derived from Ref.
template <class T>
T* checkedRefObject(lua_State* L, const char* typeName, const MethodNames& names, int expected) {
    Ref* object = checkedObject<Ref>(L, typeName, names, expected);
    return static_cast<T*>(object);
}

}  // namespace cocos2d
