// Runs the Lua test scripts in lua/ in a fresh Lua state with every module preloaded.
// Each script returns a list of {name, function} cases; lua/harness.lua runs them and
// reports each failure with its case name and traceback.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "TempDir.h"
#include "lua-modules/LuaModules.h"

namespace {

// Feeds each script's case list to the harness and turns the failures it reports into gtest
// failures, then checks the two protobuf openers directly from C++. The parameterised test chains
// two file runs on one Lua stack: the harness leaves its runner function, the script leaves its
// case list, and the pcall after them consumes both. The protobuf tests call the openers
// themselves and compare the tables left on the stack with the entries in package.loaded.
class LuaState {
public:
    LuaState() : _state(luaL_newstate()) {
        luaL_openlibs(_state);
        luamodules::preloadExtensionModules(_state);
        luamodules::preloadSocketModules(_state);
    }
    ~LuaState() { lua_close(_state); }
    // A copy would make two destructors close the same state.
    LuaState(const LuaState&) = delete;
    LuaState& operator=(const LuaState&) = delete;

    lua_State* get() const { return _state; }

    // Runs a file; returns "" or the error message.
    std::string runFile(const std::string& path, int results) {
        // Loading and calling share one error path because both leave one error value on the
        // stack. On success the requested results stay there for the caller.
        if (luaL_loadfile(_state, path.c_str()) != 0 || lua_pcall(_state, 0, results, 0) != 0) {
            // lua_tostring gives null for an error value that is neither a string nor a number,
            // hence the "?".
            std::string message = lua_tostring(_state, -1) ? lua_tostring(_state, -1) : "?";
            lua_pop(_state, 1);
            return message;
        }
        return "";
    }

private:
    lua_State* _state;
};

class LuaScriptTest : public ::testing::TestWithParam<const char*> {};

TEST_P(LuaScriptTest, AllCasesPass) {
    LuaState lua;
    TempDir tmp;
    ASSERT_FALSE(tmp.path().empty());
    lua_State* L = lua.get();
    // Set before either file runs, so their top-level code can already read it.
    lua_pushstring(L, tmp.path().c_str());
    lua_setglobal(L, "TEST_TMPDIR");

    const std::string dir = LUA_TEST_DIR;
    ASSERT_EQ(lua.runFile(dir + "/harness.lua", 1), "");             // leaves run_cases
    ASSERT_EQ(lua.runFile(dir + "/" + GetParam() + ".lua", 1), "");  // leaves the cases
    // The runner lies under its one argument; the call pops both and leaves the result table on
    // top.
    ASSERT_EQ(lua_pcall(L, 1, 1, 0), 0) << lua_tostring(L, -1);

    // run_cases returns {passed = n, failures = {"name: message", ...}}.
    lua_getfield(L, -1, "passed");
    // A script with an empty case list would otherwise pass unnoticed.
    EXPECT_GT(lua_tonumber(L, -1), 0) << "no case ran";
    lua_pop(L, 1);
    lua_getfield(L, -1, "failures");
    const int failures = static_cast<int>(lua_objlen(L, -1));
    for (int i = 1; i <= failures; ++i) {
        lua_rawgeti(L, -1, i);
        ADD_FAILURE() << lua_tostring(L, -1);
        // Popping the message puts the failures table back at -1 for the next round.
        lua_pop(L, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, LuaScriptTest,
                         ::testing::Values("cjson", "zlib", "lsqlite3", "pack", "socket", "lfs"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

TEST(ProtobufModules, OpenLeavesTheModuleTableAndRegistersIt) {
    LuaState lua;
    lua_State* L = lua.get();
    const int top = lua_gettop(L);
    EXPECT_EQ(luamodules::openPbModule(L), 1);
    EXPECT_EQ(luamodules::openProtobufCModule(L), 1);
    ASSERT_EQ(lua_gettop(L), top + 2);
    EXPECT_TRUE(lua_istable(L, -1));
    EXPECT_TRUE(lua_istable(L, -2));
    lua_getfield(L, LUA_GLOBALSINDEX, "package");
    lua_getfield(L, -1, "loaded");
    lua_getfield(L, -1, "protobuf.c");
    // The stack now holds pb, protobuf.c, package, loaded and the looked-up entry, so the opener's
    // table is at -4. One more push below moves the pb table to -6.
    EXPECT_TRUE(lua_rawequal(L, -1, -4));
    lua_getfield(L, -2, "pb");
    EXPECT_TRUE(lua_rawequal(L, -1, -6));
}

TEST(ProtobufModules, RequireFindsTheOpenedModules) {
    LuaState lua;
    lua_State* L = lua.get();
    luamodules::openPbModule(L);
    luamodules::openProtobufCModule(L);
    // With the stack emptied, the two results of the chunk land at indices 1 and 2.
    lua_settop(L, 0);
    ASSERT_EQ(luaL_dostring(L, "return type(require 'pb'), type(require 'protobuf.c')"), 0)
        << lua_tostring(L, -1);
    EXPECT_STREQ(lua_tostring(L, 1), "table");
    EXPECT_STREQ(lua_tostring(L, 2), "table");
}

TEST(ProtobufModules, OpeningTwiceKeepsTheSameTable) {
    LuaState lua;
    lua_State* L = lua.get();
    luamodules::openPbModule(L);
    luamodules::openPbModule(L);
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
}

}  // namespace
