#include "scripting/LuaCocosBindings.h"

#include "base/CCRef.h"
#include "scripting/LuaBinding.h"

namespace cocos2d {

int registerCocosBindings(lua_State* L) {
    openBindingLayer(L);
    declareModule(L, nullptr);
    beginModule(L, nullptr);
    declareModule(L, "gl");
    declareModule(L, "cc");
    beginModule(L, "cc");

    registerUserType(L, "cc.Ref");
    registerClass(L, "Ref", "cc.Ref", "", nullptr);
    beginModule(L, "Ref");
    endModule(L);
    scriptTypeByTypeId[typeid(Ref).name()] = "cc.Ref";
    scriptTypeByClass["cc.Ref"] = "cc.Ref";

    // The node classes are not part of this engine; the class exists for the extensions that
    // add methods to it.
    registerUserType(L, "cc.Node");
    registerClass(L, "Node", "cc.Node", "cc.Ref", nullptr);
    beginModule(L, "Node");
    endModule(L);

    registerDirectorBinding(L);
    registerEventBindings(L);
    registerApplicationBinding(L);
    registerUserDefaultBinding(L);

    endModule(L);  // cc
    endModule(L);  // the global table
    return 1;
}

}  // namespace cocos2d
