#pragma once

struct lua_State;

// Lua globals about the desktop, published by the launch hook; arguments are ignored.
// getAllWin32Processes() -> the executable names of all running processes.
int getAllWin32Processes(lua_State* L);
// getWin32InstanceCount() -> the game windows counted at launch (or at the last recount).
int getWin32InstanceCount(lua_State* L);
// getWin32PropValue() -> the own window's game-window mark, 0 when absent.
int getWin32PropValue(lua_State* L);
