#pragma once

// A Lua handler, in the process's Lua engine, that keeps every table the manager hands it in
// the global list "got".

#include <gtest/gtest.h>

#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "scripting/CCLuaEngine.h"
#include "scripting/LuaBinding.h"

namespace managertest {

class LuaRecorder {
public:
    LuaRecorder() : L(cocos2d::LuaEngine::getInstance()->getStack()->getState()) {
        luaL_dostring(L, "got = {} return function(t) got[#got + 1] = t end");
        handler = refLuaFunction(L, -1);
        lua_settop(L, 0);
    }
    ~LuaRecorder() { cocos2d::LuaEngine::destroyInstance(); }

    lua_State* state() const { return L; }
    int handlerId() const { return handler; }

    // The chunk's one result as text.
    std::string eval(const std::string& code) {
        std::string result = "(not text)";
        if (luaL_dostring(L, code.c_str()) != 0) {
            result = std::string("ERROR: ") + lua_tostring(L, -1);
        } else if (lua_isstring(L, -1)) {
            size_t length = 0;
            const char* text = lua_tolstring(L, -1, &length);
            result.assign(text, length);
        }
        lua_settop(L, 0);
        return result;
    }
    int count() { return std::stoi(eval("return tostring(#got)")); }
    // The keys of table got[i] with the Lua type of each value, sorted.
    std::string keysOf(int i) {
        return eval("local keys = {} for k, v in pairs(got[" + std::to_string(i) +
                    "]) do keys[#keys + 1] = k .. '=' .. type(v) end table.sort(keys) "
                    "return table.concat(keys, ' ')");
    }
    // Field `key` of got[i] as text.
    std::string field(int i, const std::string& key) {
        return eval("return tostring(got[" + std::to_string(i) + "]." + key + ")");
    }

private:
    lua_State* L;
    int handler = 0;
};

}  // namespace managertest
