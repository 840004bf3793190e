#pragma once

extern "C" {
#include <lua.h>
}

// cc.LuaLoadChunksFromZIP(zipPath): loads every Lua chunk of a zip archive (found through the
// search paths) into package.preload under its module name ("a/b.lua" -> "a.b"). A signed
// archive or chunk is decrypted with the script key of the LuaStack first. Returns true when the
// archive was read, false when it is missing or not a zip archive; a chunk that does not load is
// logged and left out.
int LuaLoadChunksFromZIP(lua_State* L);

// Registers LuaLoadChunksFromZIP as the function "LuaLoadChunksFromZIP" of the module "cc" in
// the global table. Returns 1.
int registerLuaLoadChunksFromZIP(lua_State* L);
