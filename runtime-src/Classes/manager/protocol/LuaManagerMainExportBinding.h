#pragma once

extern "C" {
#include <lua.h>
}

// Registers the Lua class "ManagerMainExport" (the main process's manager for its scripts)
// in the module that is open, normally the global table. Returns 1.
int registerManagerMainExport(lua_State* L);
