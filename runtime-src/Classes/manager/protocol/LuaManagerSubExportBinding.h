#pragma once

extern "C" {
#include <lua.h>
}

// Registers the Lua class "ManagerSubExport" (a room's manager, derived from "cc.Ref") in the
// current module: the launch hook calls it inside its block of the global table. Returns 1.
int registerManagerSubExport(lua_State* L);
