#pragma once

#include <lua.hpp>

// Our own Lua C modules. luaopen_lsqlite3 returns the "lsqlite3" module table;
// luaopen_pack adds string.pack and string.unpack and returns the string table.
extern "C" int luaopen_lsqlite3(lua_State* L);
extern "C" int luaopen_pack(lua_State* L);

namespace luamodules {

// Adds package.preload entries "cjson" (lua-cjson's safe form: errors come back as
// nil plus a message), "zlib", "pack", "lfs" and "lsqlite3".
void preloadExtensionModules(lua_State* L);

// Adds package.preload entries "socket.core", "mime.core" and LuaSocket's Lua modules
// ("socket", "mime", "ltn12", "socket.http", "socket.url", ...), which are compiled
// into the binary.
void preloadSocketModules(lua_State* L);

// The modules "pb" and "protobuf.c": no protobuf runtime is linked, so each is an empty
// table stored in package.loaded under its name, which lets require succeed. Like a
// luaopen_ function, each leaves the module table on the stack and returns 1: a caller
// that calls it directly (not through lua_call) pops that value.
int openPbModule(lua_State* L);
int openProtobufCModule(lua_State* L);

}  // namespace luamodules
