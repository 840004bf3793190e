// The Lua class "LuaExtand" (derived from "cc.Ref", no collector) with its seven static
// functions, called by scripts on the class table with a colon.
#pragma once

extern "C" {
#include <lua.h>
}

// Registers the class into the current module (the launch hook opens the global table's block
// around it). Returns 1.
int registerLuaExtand(lua_State* L);
