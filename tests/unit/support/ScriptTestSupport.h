/*
 * Runs Lua chunks for tests and turns their outcome into text that can be compared. ScriptFixture
 * supplies the state to run them in: it points the file utilities at a temporary directory, then
 * creates the stack, and undoes both in reverse order. Both chunk helpers leave the Lua stack at
 * the height they found it, so calls can follow each other on one state.
 */
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "TempDir.h"
#include "base/CCFileUtils.h"
#include "scripting/CCLuaStack.h"

namespace scripttest {

// Runs the chunk; the error message, or "" when it ran.
inline std::string luaError(lua_State* L, const std::string& code) {
    const int top = lua_gettop(L);
    std::string message;
    // Either step leaves its error value on top: loading for a syntax error, the call for a
    // runtime one.
    if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
        message = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(non-text error)";
    }
    lua_settop(L, top);
    return message;
}

// The chunk's one result as text (tostring), or "ERROR: <message>".
inline std::string luaEval(lua_State* L, const std::string& code) {
    const int top = lua_gettop(L);
    std::string result;
    // One result is asked for, so a chunk that returns nothing yields nil and the text "nil".
    if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
        result = std::string("ERROR: ") + (lua_isstring(L, -1) ? lua_tostring(L, -1) : "?");
    } else {
        lua_getglobal(L, "tostring");
        // Moves the function below the result, the order lua_call expects.
        lua_insert(L, -2);
        lua_call(L, 1, 1);
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        // Copied with its length, so embedded zero bytes survive, and before settop drops the Lua
        // string that owns the text.
        result.assign(text, length);
    }
    lua_settop(L, top);
    return result;
}

// A fresh Lua stack whose scripts come from a private directory.
class ScriptFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(_dir.path().empty());
        auto* files = cocos2d::FileUtils::getInstance();
        files->setWritablePath(_dir / "writable/");
        files->setSearchPaths({_dir.path()});
        _stack = std::make_unique<cocos2d::LuaStack>();
        _state = _stack->getState();
    }
    void TearDown() override {
        _stack.reset();
        cocos2d::FileUtils::getInstance()->setSearchPaths({});
    }

    TempDir _dir;
    std::unique_ptr<cocos2d::LuaStack> _stack;
    // Owned by _stack, so not valid after TearDown.
    lua_State* _state = nullptr;
};

}  // namespace scripttest
