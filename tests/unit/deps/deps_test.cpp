// The statically linked Lua 5.1 VM runs code and reports errors as Lua does.
#include <gtest/gtest.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

TEST(StaticLua, RunsChunksAndReportsErrors) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    ASSERT_EQ(0, luaL_dostring(L, "return ('a\\0b'):len() + 40"));
    EXPECT_EQ(43, lua_tointeger(L, -1));
    lua_pop(L, 1);
    ASSERT_NE(0, luaL_dostring(L, "error('boom')"));
    EXPECT_NE(nullptr, strstr(lua_tostring(L, -1), "boom"));
    lua_close(L);
}
