#pragma once

#include <map>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <vector>

extern "C" {
#include <lua.h>
}

// The binding layer over tolua++: modules, classes and functions for Lua, checked access to the
// native object behind a Lua value, conversions of Lua arguments and Lua function references.
// Global names, as the binding code of the game expects them.

// Texts of the argument-count error: methods, and the static getInstance-style functions.
extern const char* const kWrongArgumentCountFormat;        // "%s has wrong ... %d \n"
extern const char* const kWrongArgumentCountStaticFormat;  // "%s has wrong ... %d\n "

// Prepares the binding registry of a Lua state; a second call does nothing.
void openBindingLayer(lua_State* L);
// A module (a table) in the current module; beginModule(L, nullptr) opens the global table.
void declareModule(lua_State* L, const char* name);
void beginModule(lua_State* L, const char* name);
void endModule(lua_State* L);
void registerFunction(lua_State* L, const char* name, lua_CFunction function);
void registerConstant(lua_State* L, const char* name, double value);
void registerUserType(lua_State* L, const char* typeName);
// baseName "" for a class without a base; collector nullptr for objects Lua never frees.
void registerClass(lua_State* L, const char* name, const char* typeName, const char* baseName,
                   lua_CFunction collector);

// The native object behind the value at idx when it is an object of typeName or of a class
// derived from it; nullptr otherwise (plain values, class tables, objects of other classes and
// objects that were destroyed).
void* toUserType(lua_State* L, int idx, const char* typeName);
// Pushes the object as a userdata of typeName (the same userdata for the same object); nil for
// nullptr or an unknown type name.
void pushUserType(lua_State* L, void* object, const char* typeName);
// Cuts the Lua userdata of the object loose: later calls through it see no object. For objects
// that are destroyed while scripts may still hold them.
void detachUserType(lua_State* L, void* object, const char* typeName);

// C++ run-time type name (typeid(T).name()) -> Lua type name, and Lua class -> Lua type name.
extern std::unordered_map<std::string, std::string> scriptTypeByTypeId;
extern std::unordered_map<std::string, std::string> scriptTypeByClass;
// The Lua type name recorded for the run-time type, or fallback.
const char* scriptTypeNameOf(const std::type_info& type, const char* fallback);

void pushLuaBoolean(lua_State* L, bool value);
// Errors are raised through the luaBinding<> wrapper and the fail* helpers of
// scripting/LuaBindingSupport.h, after every C++ object of the binding's body is gone.

// Keeps the function at idx under a new reference id (a new one on every call); 0 for anything
// that is not a function.
int refLuaFunction(lua_State* L, int idx);
// Pushes the function kept under the id, or nil.
void pushLuaFunctionByRef(lua_State* L, int refId);
void removeLuaFunctionRef(lua_State* L, int refId);

// Conversions of the value at idx. Each returns false, leaving *out unchanged, when the value is
// not of a convertible type. funcName names the caller for diagnostics.
// A number (or numeric text), truncated toward zero and taken modulo 2^32.
bool luaToInt32(lua_State* L, int idx, int* out, const char* funcName);
bool luaToNumber(lua_State* L, int idx, double* out, const char* funcName);
// A string with all its bytes, a number as its text, nil as "".
bool luaToString(lua_State* L, int idx, std::string* out, const char* funcName);
// A boolean, nil as false.
bool luaToBoolean(lua_State* L, int idx, bool* out, const char* funcName);
// A table: each entry whose key and value are strings or numbers, as text.
bool luaToStringMap(lua_State* L, int idx, std::map<std::string, std::string>* out,
                    const char* funcName);
// A table: entries 1..n in order; numeric entries truncated to int, others left out.
bool luaToIntArray(lua_State* L, int idx, std::vector<int>* out, const char* funcName);
// The same with each numeric entry turned into an int by toInt (for callers with their own rule
// for NaN and numbers beyond the int range).
bool luaToIntArray(lua_State* L, int idx, std::vector<int>* out, const char* funcName,
                   int (*toInt)(double));
