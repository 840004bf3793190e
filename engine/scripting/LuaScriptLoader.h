#pragma once

extern "C" {
#include <lua.h>
}

namespace cocos2d {

// The package.loaders entry for require: the module name with "." as "/", looked up through
// FileUtils' search paths and then through the templates of package.path, ".luac" before
// ".lua"; signed scripts are decrypted by the owning LuaStack. Pushes the loaded chunk, or a
// message about the names it tried.
int luaScriptLoader(lua_State* L);

}  // namespace cocos2d
