#pragma once

extern "C" {
#include <lua.h>
}

namespace cocos2d {

// The engine's "cc" classes, registered when a LuaStack makes its Lua state: cc.Ref, cc.Node,
// cc.Director, cc.Scheduler, cc.Application, cc.UserDefault and the event classes.
int registerCocosBindings(lua_State* L);

// Each registers one class group inside an opened module "cc".
int registerApplicationBinding(lua_State* L);
int registerUserDefaultBinding(lua_State* L);
int registerDirectorBinding(lua_State* L);
int registerEventBindings(lua_State* L);

}  // namespace cocos2d
