/*
 * Registers the host's script modules in a Lua state, mostly as named classes without methods, so
 * that scripts can refer to them and extend them. Each group opens the global table, then its
 * module table, and adds its classes there; the groups check first that _G is a table and
 * otherwise leave the state alone. The protobuf and extension parts also run native module openers
 * and add plain tables and constants. The helpers leave the Lua stack at the height they found it,
 * so the groups can run one after another on the same state.
 */
#include "scripting/LuaScriptModules.h"

#include <initializer_list>
#include <string>

extern "C" {
#include <lauxlib.h>
}

#include "base/CCFileUtils.h"
#include "lua-modules/LuaModules.h"
#include "scripting/CCLuaEngine.h"
#include "scripting/LuaBinding.h"

namespace {

// Guards the registrations below, which all write into global tables. The value is popped again,
// so the check leaves the stack unchanged.
bool globalTableExists(lua_State* L) {
    lua_getglobal(L, "_G");
    const bool exists = lua_istable(L, -1);
    lua_pop(L, 1);
    return exists;
}

// A class known by its name only: "<module>.<name>", derived from base.
void registerNamedClass(lua_State* L, const char* module, const char* name, const char* base) {
    // The full type name joins module and class: "cc" and "WebSocket" give "cc.WebSocket". Inside
    // the module table the class is stored under the short name.
    const std::string typeName = std::string(module) + "." + name;
    registerUserType(L, typeName.c_str());
    registerClass(L, name, typeName.c_str(), base, nullptr);
    beginModule(L, name);
    endModule(L);
    scriptTypeByClass[typeName] = typeName;
}

// The classes inside the global module table `module`, which is created when missing.
void registerNamedClasses(lua_State* L, const char* module,
                          std::initializer_list<const char*> names, const char* base) {
    openBindingLayer(L);
    beginModule(L, nullptr);
    declareModule(L, module);
    beginModule(L, module);
    for (const char* name : names) {
        registerNamedClass(L, module, name, base);
    }
    // The two calls close the module first and then the global table, in reverse order of opening.
    endModule(L);
    endModule(L);
}

// A table field of the global module `module` (created when missing).
void registerTable(lua_State* L, const char* module, const char* name) {
    // A table already stored under the name is kept with its contents, while a value of any other
    // type is replaced by a new table. If the module itself is not a table nothing is created, so
    // it has to be declared beforehand.
    lua_getglobal(L, module);
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, name);
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_setfield(L, -2, name);
        } else {
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
}

// Writes straight into the module table, overwriting fields of the same name. Like registerTable
// it does nothing when the module is missing.
void registerConstants(lua_State* L, const char* module,
                       std::initializer_list<std::pair<const char*, int>> constants) {
    lua_getglobal(L, module);
    if (lua_istable(L, -1)) {
        for (const auto& constant : constants) {
            lua_pushinteger(L, constant.second);
            lua_setfield(L, -2, constant.first);
        }
    }
    lua_pop(L, 1);
}

// luaopen_-style functions leave their module on the stack.
void callModuleOpener(lua_State* L, int (*opener)(lua_State*)) {
    // Resetting the height drops the opener's results, however many there are, so callers need not
    // know what it returned.
    const int top = lua_gettop(L);
    opener(L);
    lua_settop(L, top);
}

}  // namespace

int registerSimpleAudioBindings(lua_State* L) {
    if (globalTableExists(L)) {
        registerNamedClasses(L, "cc", {"SimpleAudioEngine"}, "");
    }
    return 1;
}

int registerNetworkBindings(lua_State* L) {
    if (globalTableExists(L)) {
        // Preloading only makes the socket modules available to require; the classes below are
        // registered at once.
        luamodules::preloadSocketModules(L);
        registerNamedClasses(L, "cc", {"WebSocket", "XMLHttpRequest", "Downloader"}, "cc.Ref");
    }
    return 1;
}

// Fills two modules: the loader class goes into "cc", the animation classes into "ccs", which is
// created if needed.
int registerStudioBindings(lua_State* L) {
    if (globalTableExists(L)) {
        registerNamedClasses(L, "cc", {"CSLoader"}, "cc.Ref");
        registerNamedClasses(L, "ccs", {"ActionTimeline", "ActionTimelineCache", "Armature"},
                             "cc.Ref");
    }
    return 1;
}

// The base "cc.Node" is registered by registerCocosBindings, which therefore belongs before this
// call. The same holds for the other groups deriving from it.
int registerUiBindings(lua_State* L) {
    if (globalTableExists(L)) {
        registerNamedClasses(L, "ccui", {"Widget", "Layout", "Button", "Text", "ImageView"},
                             "cc.Node");
    }
    return 1;
}

int registerExtensionBindings(lua_State* L) {
    if (globalTableExists(L)) {
        registerNamedClasses(L, "cc", {"Control", "ScrollView", "TableView"}, "cc.Node");
        registerNamedClasses(L, "cc", {"AssetsManager", "Manifest"}, "cc.Ref");
    }
    return 1;
}

int registerSpineBindings(lua_State* L) {
    if (globalTableExists(L)) {
        registerNamedClasses(L, "sp", {"SkeletonAnimation"}, "cc.Node");
    }
    return 1;
}

int registerAudioEngineBindings(lua_State* L) {
    if (globalTableExists(L)) {
        registerNamedClasses(L, "ccexp", {"AudioEngine", "AudioProfile"}, "");
    }
    return 1;
}

// Every step makes its own check of _G, so without a global table the whole sequence still runs
// through and returns 1.
int registerScriptModules(lua_State* L) {
    registerSimpleAudioBindings(L);
    registerNetworkBindings(L);
    registerStudioBindings(L);
    registerUiBindings(L);
    registerExtensionBindings(L);
    registerSpineBindings(L);
    registerAudioEngineBindings(L);
    registerProtobufModule(L);
    return 1;
}

int read_protobuf_file_c(lua_State* L) {
    // Taking the last argument allows calls with a dot or a colon. With no arguments index 1 is
    // checked instead, which raises the usual Lua argument error, and does so before the
    // std::string exists.
    const char* name = luaL_checkstring(L, lua_gettop(L) > 0 ? lua_gettop(L) : 1);
    const std::string data = cocos2d::FileUtils::getInstance()->getDataFromFile(name);
    lua_pushlstring(L, data.data(), data.size());
    return 1;
}

int registerProtobufModule(lua_State* L) {
    if (!globalTableExists(L)) {
        return 1;
    }
    // The reader is a plain global function, not a field of "cc".
    lua_register(L, "read_protobuf_file_c", read_protobuf_file_c);
    callModuleOpener(L, luamodules::openProtobufCModule);
    return 1;
}

// Reaches the state through the LuaEngine singleton; the overload below does the work and can
// serve any other state.
void registerExtensionModules() {
    registerExtensionModules(cocos2d::LuaEngine::getInstance()->getStack()->getState());
}

void registerExtensionModules(lua_State* L) {
    // The preload entries and "pb" come before the check of _G, so they are set up even when the
    // tables and classes are left out.
    luamodules::preloadExtensionModules(L);
    callModuleOpener(L, luamodules::openPbModule);
    if (!globalTableExists(L)) {
        return;
    }
    // Makes sure "cc" exists before the steps below, since registerTable and registerConstants
    // silently skip a missing module. The block is closed again at once because those helpers look
    // the module up by its global name.
    openBindingLayer(L);
    beginModule(L, nullptr);
    declareModule(L, "cc");
    endModule(L);
    registerTable(L, "cc", "Crypto");
    registerTable(L, "cc", "Native");
    // The numbers restart at 0 in each group, so GET, Identity and Idle are all 0. A value has
    // meaning only within its own group, and scripts should compare by name.
    registerConstants(L, "cc",
                      {{"kCCHTTPRequestMethodGET", 0},
                       {"kCCHTTPRequestMethodPOST", 1},
                       {"kCCHTTPRequestMethodPUT", 2},
                       {"kCCHTTPRequestMethodDELETE", 3},
                       {"kCCHTTPRequestAcceptEncodingIdentity", 0},
                       {"kCCHTTPRequestAcceptEncodingGzip", 1},
                       {"kCCHTTPRequestAcceptEncodingDeflate", 2},
                       {"kCCHTTPRequestStateIdle", 0},
                       {"kCCHTTPRequestStateCleared", 1},
                       {"kCCHTTPRequestStateInProgress", 2},
                       {"kCCHTTPRequestStateCompleted", 3},
                       {"kCCHTTPRequestStateCancelled", 4},
                       {"kCCHTTPRequestStateFailed", 5}});
    registerNamedClasses(L, "cc", {"HTTPRequest"}, "cc.Ref");
    registerConstants(L, "cc",
                      {{"kCCNetworkStatusNotReachable", 0},
                       {"kCCNetworkStatusReachableViaWiFi", 1},
                       {"kCCNetworkStatusReachableViaWWAN", 2}});
    registerTable(L, "cc", "Network");
    registerNamedClasses(L, "cc", {"Filter", "FilteredSprite"}, "cc.Ref");
    registerNamedClasses(L, "cc", {"NVGNode", "NVGDrawNode"}, "cc.Node");
    registerTable(L, "cc", "HelperFunc");
}

int registerNodeTouchBindings(lua_State* L) {
    // The touch methods need the engine's scene graph, which this host does not have; the class
    // stays as registered.
    registerNamedClasses(L, "cc", {}, "cc.Ref");
    return 1;
}
