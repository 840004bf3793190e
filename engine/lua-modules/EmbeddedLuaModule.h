#pragma once

#include <cstddef>

namespace luamodules {

// A Lua module's source text compiled into the binary.
struct EmbeddedLuaModule {
    const char* moduleName;  // the name given to require, e.g. "socket.http"
    const char* chunkName;   // the name shown in error messages, e.g. "@socket/http.lua"
    const unsigned char* source;
    size_t size;
};

// LuaSocket's Lua modules (socket, mime, ltn12, socket.*), generated at build time.
extern const EmbeddedLuaModule kLuaSocketModules[];
extern const size_t kLuaSocketModulesCount;

}  // namespace luamodules
