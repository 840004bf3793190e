#include "lua-modules/LuaModules.h"

#include "EmbeddedLuaModule.h"

// Debian's static module archives; their headers are not usable from C++.
extern "C" {
int luaopen_cjson_safe(lua_State* L);
int luaopen_zlib(lua_State* L);
int luaopen_lfs(lua_State* L);
int luaopen_socket_core(lua_State* L);
int luaopen_mime_core(lua_State* L);
}

namespace luamodules {
namespace {

// Pushes package.preload (creating it if a stripped state lacks it).
void pushPreloadTable(lua_State* L) {
    lua_getglobal(L, "package");
    if (!lua_istable(L, -1)) {
        luaL_error(L, "package library not opened");
    }
    lua_getfield(L, -1, "preload");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfield(L, -3, "preload");
    }
    lua_remove(L, -2);
}

struct NamedLoader {
    const char* name;
    lua_CFunction open;
};

void preloadAll(lua_State* L, const NamedLoader* loaders, size_t count) {
    pushPreloadTable(L);
    for (size_t i = 0; i < count; ++i) {
        lua_pushcfunction(L, loaders[i].open);
        lua_setfield(L, -2, loaders[i].name);
    }
    lua_pop(L, 1);
}

// package.preload loader for an embedded module; upvalue 1 is its index in
// kLuaSocketModules. Runs the chunk with the module name, as require would.
int loadEmbeddedModule(lua_State* L) {
    const auto index = static_cast<size_t>(lua_tonumber(L, lua_upvalueindex(1)));
    const EmbeddedLuaModule& module = kLuaSocketModules[index];
    if (luaL_loadbuffer(L, reinterpret_cast<const char*>(module.source), module.size,
                        module.chunkName) != 0) {
        return lua_error(L);
    }
    lua_pushstring(L, module.moduleName);
    lua_call(L, 1, 1);
    return 1;
}

// Stores an empty module table under package.loaded[name] and leaves it on the stack.
int openPlaceholderModule(lua_State* L, const char* name) {
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "loaded");
    lua_remove(L, -2);
    lua_getfield(L, -1, name);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfield(L, -3, name);
    }
    lua_remove(L, -2);
    return 1;
}

}  // namespace

void preloadExtensionModules(lua_State* L) {
    static const NamedLoader loaders[] = {
        {"cjson", luaopen_cjson_safe}, {"zlib", luaopen_zlib},         {"pack", luaopen_pack},
        {"lfs", luaopen_lfs},          {"lsqlite3", luaopen_lsqlite3},
    };
    preloadAll(L, loaders, sizeof(loaders) / sizeof(loaders[0]));
}

void preloadSocketModules(lua_State* L) {
    static const NamedLoader loaders[] = {
        {"socket.core", luaopen_socket_core},
        {"mime.core", luaopen_mime_core},
    };
    preloadAll(L, loaders, sizeof(loaders) / sizeof(loaders[0]));

    pushPreloadTable(L);
    for (size_t i = 0; i < kLuaSocketModulesCount; ++i) {
        lua_pushnumber(L, static_cast<lua_Number>(i));
        lua_pushcclosure(L, loadEmbeddedModule, 1);
        lua_setfield(L, -2, kLuaSocketModules[i].moduleName);
    }
    lua_pop(L, 1);
}

int openPbModule(lua_State* L) {
    return openPlaceholderModule(L, "pb");
}

int openProtobufCModule(lua_State* L) {
    return openPlaceholderModule(L, "protobuf.c");
}

}  // namespace luamodules
