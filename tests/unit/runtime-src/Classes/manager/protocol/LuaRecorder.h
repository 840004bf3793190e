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
    LuaRecorder() : _state(cocos2d::LuaEngine::getInstance()->getStack()->getState()) {
        luaL_dostring(_state, "got = {} return function(t) got[#got + 1] = t end");
        _handler = refLuaFunction(_state, -1);
        lua_settop(_state, 0);
    }
    ~LuaRecorder() { cocos2d::LuaEngine::destroyInstance(); }

    lua_State* state() const { return _state; }
    int handlerId() const { return _handler; }

    // The chunk's one result as text.
    std::string eval(const std::string& code) {
        std::string result = "(not text)";
        if (luaL_dostring(_state, code.c_str()) != 0) {
            result = std::string("ERROR: ") + lua_tostring(_state, -1);
        } else if (lua_isstring(_state, -1)) {
            size_t length = 0;
            const char* text = lua_tolstring(_state, -1, &length);
            result.assign(text, length);
        }
        lua_settop(_state, 0);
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
    lua_State* _state;
    int _handler = 0;
};

}  // namespace managertest
