/*
 * Puts tolua++ and the plain Lua API behind free functions that register classes, move native
 * objects and values across, and keep Lua functions by number. registerClass and registerFunction
 * add to the module that is open, so they belong between beginModule and endModule. A pushed
 * object is a userdata holding its pointer: toUserType reads that pointer and detachUserType
 * clears it. Function references live in the registry of the Lua state, while the two type-name
 * maps are shared by the whole process. The conversions write to out just on success.
 */
#include "scripting/LuaBinding.h"

#include <cmath>
#include <cstdint>
#include <utility>

extern "C" {
#include <lauxlib.h>
#include <tolua++.h>
}

const char* const kWrongArgumentCountFormat =
    "%s has wrong number of arguments: %d, was expecting %d \n";
const char* const kWrongArgumentCountStaticFormat =
    "%s has wrong number of arguments: %d, was expecting %d\n ";

std::unordered_map<std::string, std::string> scriptTypeByTypeId;
std::unordered_map<std::string, std::string> scriptTypeByClass;

namespace {

// Registry keys: the table of kept functions by id, and the last id given out.
const char* const kFunctionRefs = "tablehost.function_refs";
const char* const kNextFunctionRef = "tablehost.function_ref_next";

// The registry table of function references, pushed.
void pushFunctionRefTable(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, kFunctionRefs);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        // lua_setfield pops this copy, so the new table itself stays on the stack as the result.
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, kFunctionRefs);
    }
}

// Pushes tolua's table of userdata by object pointer for the class hierarchy of the metatable
// at mtIndex.
void pushUserdataBox(lua_State* L, int mtIndex) {
    // mtIndex must be absolute, since the key pushed here would shift a relative index. A
    // metatable without its own box falls back to the one in the registry.
    lua_pushstring(L, "tolua_ubox");
    lua_rawget(L, mtIndex);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_pushstring(L, "tolua_ubox");
        lua_rawget(L, LUA_REGISTRYINDEX);
    }
}

// Non-finite values give 0. The remainder is shifted into 0..2^32-1 first, because casting a
// double outside the target's range is undefined: -1.5 becomes -1, then 4294967295, and ends as
// -1; 4294967298 ends as 2.
int32_t wrapToInt32(double value) {
    if (!std::isfinite(value)) {
        return 0;
    }
    double wrapped = std::fmod(std::trunc(value), 4294967296.0);
    if (wrapped < 0) {
        wrapped += 4294967296.0;
    }
    return static_cast<int32_t>(static_cast<uint32_t>(wrapped));
}

// The text of a string or number at idx, converted on a copy so the value itself stays as it is
// (lua_tolstring turns a number into a string in place, which breaks lua_next on keys).
std::string copyText(lua_State* L, int idx) {
    lua_pushvalue(L, idx);
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    std::string result(text != nullptr ? text : "", text != nullptr ? length : 0);
    lua_pop(L, 1);
    return result;
}

// Positive and pseudo indices stay as they are; with five values on the stack, -2 becomes 5 - 2 +
// 1 = 4.
int absoluteIndex(lua_State* L, int idx) {
    return (idx > 0 || idx <= LUA_REGISTRYINDEX) ? idx : lua_gettop(L) + idx + 1;
}

}  // namespace

void openBindingLayer(lua_State* L) {
    tolua_open(L);
}

void declareModule(lua_State* L, const char* name) {
    tolua_module(L, name, 0);
}

void beginModule(lua_State* L, const char* name) {
    tolua_beginmodule(L, name);
}

void endModule(lua_State* L) {
    tolua_endmodule(L);
}

void registerFunction(lua_State* L, const char* name, lua_CFunction function) {
    tolua_function(L, name, function);
}

void registerConstant(lua_State* L, const char* name, double value) {
    tolua_constant(L, name, value);
}

void registerUserType(lua_State* L, const char* typeName) {
    tolua_usertype(L, typeName);
}

void registerClass(lua_State* L, const char* name, const char* typeName, const char* baseName,
                   lua_CFunction collector) {
    tolua_cclass(L, name, typeName, baseName != nullptr ? baseName : "", collector);
}

void* toUserType(lua_State* L, int idx, const char* typeName) {
    if (lua_type(L, idx) != LUA_TUSERDATA) {
        return nullptr;
    }
    tolua_Error error;
    if (!tolua_isusertype(L, idx, typeName, 0, &error)) {
        return nullptr;
    }
    // Null once detachUserType has cleared the userdata.
    return tolua_tousertype(L, idx, nullptr);
}

void pushUserType(lua_State* L, void* object, const char* typeName) {
    if (object == nullptr) {
        lua_pushnil(L);
        return;
    }
    luaL_getmetatable(L, typeName);
    const bool known = lua_istable(L, -1);
    lua_pop(L, 1);
    if (!known) {
        lua_pushnil(L);
        return;
    }
    tolua_pushusertype(L, object, typeName);
}

void detachUserType(lua_State* L, void* object, const char* typeName) {
    if (object == nullptr) {
        return;
    }
    // Going back to this top at the end clears whatever each branch left.
    const int top = lua_gettop(L);
    luaL_getmetatable(L, typeName);
    if (lua_istable(L, -1)) {
        pushUserdataBox(L, top + 1);
        if (lua_istable(L, -1)) {
            const int box = lua_gettop(L);
            lua_pushlightuserdata(L, object);
            lua_rawget(L, box);
            if (lua_type(L, -1) == LUA_TUSERDATA) {
                *static_cast<void**>(lua_touserdata(L, -1)) = nullptr;
            }
            // Without its box entry, a new object at the same address gets a fresh userdata
            // instead of this emptied one.
            lua_pushlightuserdata(L, object);
            lua_pushnil(L);
            lua_rawset(L, box);
        }
    }
    lua_settop(L, top);
}

const char* scriptTypeNameOf(const std::type_info& type, const char* fallback) {
    // The returned text belongs to the map entry and is valid until that entry is changed or
    // erased.
    auto it = scriptTypeByTypeId.find(type.name());
    return it != scriptTypeByTypeId.end() ? it->second.c_str() : fallback;
}

void pushLuaBoolean(lua_State* L, bool value) {
    lua_pushboolean(L, value ? 1 : 0);
}

int refLuaFunction(lua_State* L, int idx) {
    if (!lua_isfunction(L, idx)) {
        return 0;
    }
    // Fixed before the pushes below, which would shift a relative index.
    idx = absoluteIndex(L, idx);
    lua_getfield(L, LUA_REGISTRYINDEX, kNextFunctionRef);
    // An unset counter reads as 0, so the first id is 1 and 0 stays free to mean no function.
    // Removing a reference leaves the counter alone, so a stale id does not reach a later
    // function.
    const int refId = static_cast<int>(lua_tointeger(L, -1)) + 1;
    lua_pop(L, 1);
    lua_pushinteger(L, refId);
    lua_setfield(L, LUA_REGISTRYINDEX, kNextFunctionRef);

    pushFunctionRefTable(L);
    lua_pushvalue(L, idx);
    lua_rawseti(L, -2, refId);
    lua_pop(L, 1);
    return refId;
}

void pushLuaFunctionByRef(lua_State* L, int refId) {
    pushFunctionRefTable(L);
    lua_rawgeti(L, -1, refId);
    lua_remove(L, -2);
}

void removeLuaFunctionRef(lua_State* L, int refId) {
    pushFunctionRefTable(L);
    // Storing nil drops the table's hold on the function, so Lua may collect it.
    lua_pushnil(L);
    lua_rawseti(L, -2, refId);
    lua_pop(L, 1);
}

bool luaToInt32(lua_State* L, int idx, int* out, const char* funcName) {
    if (out == nullptr || !lua_isnumber(L, idx)) {
        return false;
    }
    *out = wrapToInt32(lua_tonumber(L, idx));
    return true;
}

bool luaToNumber(lua_State* L, int idx, double* out, const char* funcName) {
    if (out == nullptr || !lua_isnumber(L, idx)) {
        return false;
    }
    *out = lua_tonumber(L, idx);
    return true;
}

bool luaToString(lua_State* L, int idx, std::string* out, const char* funcName) {
    if (out == nullptr) {
        return false;
    }
    // An argument that is absent altogether is not nil to lua_isnil and ends in false below.
    if (lua_isnil(L, idx)) {
        out->clear();
        return true;
    }
    if (!lua_isstring(L, idx)) {
        return false;
    }
    *out = copyText(L, idx);
    return true;
}

bool luaToBoolean(lua_State* L, int idx, bool* out, const char* funcName) {
    // Numbers are refused, even 0 and 1.
    if (out == nullptr || !(lua_isnil(L, idx) || lua_isboolean(L, idx))) {
        return false;
    }
    *out = lua_toboolean(L, idx) != 0;
    return true;
}

bool luaToStringMap(lua_State* L, int idx, std::map<std::string, std::string>* out,
                    const char* funcName) {
    if (out == nullptr || !lua_istable(L, idx)) {
        return false;
    }
    idx = absoluteIndex(L, idx);
    std::map<std::string, std::string> result;
    lua_pushnil(L);
    while (lua_next(L, idx) != 0) {
        // lua_isstring is true for numbers too; copyText never converts the key in place.
        if (lua_isstring(L, -2) && lua_isstring(L, -1)) {
            // Keys 1 and "1" both become "1"; whichever lua_next visits last wins.
            result[copyText(L, -2)] = copyText(L, -1);
        }
        // Leaves the key, from which lua_next goes on.
        lua_pop(L, 1);
    }
    *out = std::move(result);
    return true;
}

bool luaToIntArray(lua_State* L, int idx, std::vector<int>* out, const char* funcName) {
    return luaToIntArray(L, idx, out, funcName, [](double value) { return wrapToInt32(value); });
}

bool luaToIntArray(lua_State* L, int idx, std::vector<int>* out, const char* funcName,
                   int (*toInt)(double)) {
    if (out == nullptr || !lua_istable(L, idx)) {
        return false;
    }
    idx = absoluteIndex(L, idx);
    std::vector<int> result;
    const size_t count = lua_objlen(L, idx);
    for (size_t i = 1; i <= count; ++i) {
        lua_rawgeti(L, idx, static_cast<int>(i));
        // Skipped entries leave no gap: {1, "x", 3} gives 1, 3, while the text "7" counts as 7.
        if (lua_isnumber(L, -1)) {
            result.push_back(toInt(lua_tonumber(L, -1)));
        }
        lua_pop(L, 1);
    }
    *out = std::move(result);
    return true;
}
