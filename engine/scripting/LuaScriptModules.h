#pragma once

extern "C" {
#include <lua.h>
}

// The script modules of the host, in the order the launch registers them.

// The engine's modules, in this order: registerSimpleAudioBindings, registerNetworkBindings,
// registerStudioBindings, registerUiBindings, registerExtensionBindings, registerSpineBindings,
// registerAudioEngineBindings, then registerProtobufModule. Returns 1.
int registerScriptModules(lua_State* L);

// The global read_protobuf_file_c and the module "protobuf.c"; nothing when _G is not a table.
// Returns 1.
int registerProtobufModule(lua_State* L);

// read_protobuf_file_c(path): the whole file found through the search paths, as stored (no
// script decryption), zero bytes included; "" when it is missing. The last argument names it.
int read_protobuf_file_c(lua_State* L);

// On the Lua engine's own state: package.preload "cjson", "zlib", "pack", "lfs", "lsqlite3", the
// module "pb"; then, when _G is a table, the tables and classes of the engine's extensions under
// "cc" (Crypto, Native, the kCCHTTPRequest constants, HTTPRequest, the kCCNetworkStatus
// constants, Network, the image filters, NVGNode, NVGDrawNode, HelperFunc).
void registerExtensionModules();
// The same on a given state.
void registerExtensionModules(lua_State* L);

// The touch extension of "cc.Node". Returns 1.
int registerNodeTouchBindings(lua_State* L);

// Each registers its classes only when _G is a table, and returns 1. The classes of the modules
// that this host does not provide are registered by name only (see the README).
int registerSimpleAudioBindings(lua_State* L);
int registerNetworkBindings(lua_State* L);  // LuaSocket into package.preload, cc.WebSocket, ...
int registerStudioBindings(lua_State* L);
int registerUiBindings(lua_State* L);
int registerExtensionBindings(lua_State* L);
int registerSpineBindings(lua_State* L);
int registerAudioEngineBindings(lua_State* L);
