/*
 * Gives Lua scripts the names of running processes, the game-window count and the own window's
 * mark; each function returns one value.
 */
#include "Win32ScriptGlobals.h"

#include "GameWindows.h"
#include "platform/ProcessList.h"

extern "C" {
#include <lua.h>
}

int getAllWin32Processes(lua_State* L) {
    std::vector<std::string> names = platform::runningProcessNames();
    lua_createtable(L, 0, 0);
    int index = 1;
    for (const std::string& name : names) {
        lua_pushstring(L, name.c_str());
        // Lua arrays start at 1. The call pops the name, leaving the table on top for the next
        // round and for the return.
        lua_rawseti(L, -2, index++);
    }
    return 1;
}

int getWin32InstanceCount(lua_State* L) {
    lua_pushnumber(L, gameWindowCount);
    return 1;
}

int getWin32PropValue(lua_State* L) {
    lua_pushnumber(L, ownGameWindowMark());
    return 1;
}
