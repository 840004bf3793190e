// Lua class "ManagerMainExport": the main process's manager for its scripts.
#include "manager/protocol/LuaManagerMainExportBinding.h"

#include <map>
#include <string>
#include <typeinfo>
#include <utility>

#include "manager/protocol/Manager.h"
#include "manager/protocol/ManagerMainExport.h"
#include "scripting/LuaBindingSupport.h"

using cocos2d::kBindingFailed;
using cocos2d::MethodNames;

namespace {

const char* const kType = "ManagerMainExport";

// The binding function's own name and the "Class:method" text of a method.
#define MAIN_EXPORT_NAMES(name)                                                   \
    MethodNames {                                                                 \
        "lua_MutiWinManager_ManagerMainExport_" #name, "ManagerMainExport:" #name \
    }

ManagerMainExport* checkedManager(lua_State* L, const MethodNames& names, int expected) {
    return cocos2d::checkedObject<ManagerMainExport>(L, kType, names, expected);
}

int pushBoolean(lua_State* L, bool value) {
    pushLuaBoolean(L, value);
    return 1;
}

int sendMsgByUid(lua_State* L) {
    const MethodNames names = MAIN_EXPORT_NAMES(sendMsgByUid);
    ManagerMainExport* manager = checkedManager(L, names, 3);
    if (manager == nullptr) {
        return kBindingFailed;
    }
    int uid = 0;
    std::string msg;
    int length = 0;
    bool converted = luaToInt32(L, 2, &uid, names.method);
    converted = luaToString(L, 3, &msg, names.method) && converted;
    converted = luaToInt32(L, 4, &length, names.method) && converted;
    if (!converted) {
        return cocos2d::failInvalidArguments(L, names.function);
    }
    if (length < 0 || static_cast<size_t>(length) > msg.size()) {
        return pushBoolean(L, false);
    }
    return pushBoolean(L, manager->sendMsgByUid(uid, msg.data(), length));
}

int startTcp(lua_State* L) {
    const MethodNames names = MAIN_EXPORT_NAMES(startTcp);
    ManagerMainExport* manager = checkedManager(L, names, 3);
    if (manager == nullptr) {
        return kBindingFailed;
    }
    std::string ip;
    int port = 0;
    int cacheSize = 0;
    bool converted = luaToString(L, 2, &ip, names.method);
    converted = luaToInt32(L, 3, &port, names.method) && converted;
    converted = luaToInt32(L, 4, &cacheSize, names.method) && converted;
    if (!converted) {
        return cocos2d::failInvalidArguments(L, names.function);
    }
    return pushBoolean(L, manager->startTcp(ip.c_str(), port, cacheSize));
}

int stopTcp(lua_State* L) {
    ManagerMainExport* manager = checkedManager(L, MAIN_EXPORT_NAMES(stopTcp), 0);
    if (manager == nullptr) {
        return kBindingFailed;
    }
    return pushBoolean(L, manager->stopTcp());
}

int registerLuaCallback(lua_State* L) {
    ManagerMainExport* manager = checkedManager(L, MAIN_EXPORT_NAMES(registerLuaCallback), 1);
    if (manager == nullptr) {
        return kBindingFailed;
    }
    // Anything but a function gives 0: no handler.
    manager->registerLuaCallback(refLuaFunction(L, 2));
    return cocos2d::returnFirstArgument(L);
}

int createSubProcess(lua_State* L) {
    const MethodNames names = MAIN_EXPORT_NAMES(createSubProcess);
    ManagerMainExport* manager = checkedManager(L, names, 1);
    if (manager == nullptr) {
        return kBindingFailed;
    }
    std::map<std::string, std::string> params;
    if (!luaToStringMap(L, 2, &params, names.method)) {
        return cocos2d::failInvalidArguments(L, names.function);
    }
    return pushBoolean(L, manager->createSubProcess(std::move(params)));
}

int closeSubProcess(lua_State* L) {
    const MethodNames names = MAIN_EXPORT_NAMES(closeSubProcess);
    ManagerMainExport* manager = checkedManager(L, names, 1);
    if (manager == nullptr) {
        return kBindingFailed;
    }
    int uid = 0;
    if (!luaToInt32(L, 2, &uid, names.method)) {
        return cocos2d::failInvalidArguments(L, names.function);
    }
    manager->closeSubProcess(uid);
    return cocos2d::returnFirstArgument(L);
}

int flashSubProcessWin(lua_State* L) {
    const MethodNames names = MAIN_EXPORT_NAMES(flashSubProcessWin);
    ManagerMainExport* manager = checkedManager(L, names, 2);
    if (manager == nullptr) {
        return kBindingFailed;
    }
    int uid = 0;
    int roomId = 0;
    bool converted = luaToInt32(L, 2, &uid, names.method);
    converted = luaToInt32(L, 3, &roomId, names.method) && converted;
    if (!converted) {
        return cocos2d::failInvalidArguments(L, names.function);
    }
    return pushBoolean(L, manager->flashSubProcessWin(uid, roomId));
}

int setCacheData(lua_State* L) {
    const MethodNames names = MAIN_EXPORT_NAMES(setCacheData);
    ManagerMainExport* manager = checkedManager(L, names, 2);
    if (manager == nullptr) {
        return kBindingFailed;
    }
    std::string key;
    std::string value;
    bool converted = luaToString(L, 2, &key, names.method);
    converted = luaToString(L, 3, &value, names.method) && converted;
    if (!converted) {
        return cocos2d::failInvalidArguments(L, names.function);
    }
    manager->setCacheData(key, std::move(value));
    return cocos2d::returnFirstArgument(L);
}

int getCacheData(lua_State* L) {
    const MethodNames names = MAIN_EXPORT_NAMES(getCacheData);
    ManagerMainExport* manager = checkedManager(L, names, 1);
    if (manager == nullptr) {
        return kBindingFailed;
    }
    std::string key;
    if (!luaToString(L, 2, &key, names.method)) {
        return cocos2d::failInvalidArguments(L, names.function);
    }
    const std::string value = manager->getCacheData(key);
    lua_pushlstring(L, value.data(), value.size());
    return 1;
}

int getCurQuendalNum(lua_State* L) {
    ManagerMainExport* manager = checkedManager(L, MAIN_EXPORT_NAMES(getCurQuendalNum), 0);
    if (manager == nullptr) {
        return kBindingFailed;
    }
    lua_pushnumber(L, manager->getCurQuendalNum());
    return 1;
}

int flashSelfWin(lua_State* L) {
    const MethodNames names = MAIN_EXPORT_NAMES(flashSelfWin);
    ManagerMainExport* manager = checkedManager(L, names, 1);
    if (manager == nullptr) {
        return kBindingFailed;
    }
    bool stop = false;
    if (!luaToBoolean(L, 2, &stop, names.method)) {
        return cocos2d::failInvalidArguments(L, names.function);
    }
    manager->flashSelfWin(stop);
    return cocos2d::returnFirstArgument(L);
}

int isSubExistByRoomId(lua_State* L) {
    const MethodNames names = MAIN_EXPORT_NAMES(isSubExistByRoomId);
    ManagerMainExport* manager = checkedManager(L, names, 1);
    if (manager == nullptr) {
        return kBindingFailed;
    }
    int roomId = 0;
    if (!luaToInt32(L, 2, &roomId, names.method)) {
        return cocos2d::failInvalidArguments(L, names.function);
    }
    return pushBoolean(L, manager->isSubExistByRoomId(roomId));
}

int clearSockBuffer(lua_State* L) {
    const MethodNames names = MAIN_EXPORT_NAMES(clearSockBuffer);
    ManagerMainExport* manager = checkedManager(L, names, 2);
    if (manager == nullptr) {
        return kBindingFailed;
    }
    int uid = 0;
    int which = 0;
    bool converted = luaToInt32(L, 2, &uid, names.method);
    converted = luaToInt32(L, 3, &which, names.method) && converted;
    if (!converted) {
        return cocos2d::failInvalidArguments(L, names.function);
    }
    manager->clearSockBuffer(uid, which);
    return cocos2d::returnFirstArgument(L);
}

int getInstance(lua_State* L) {
    const int argc = cocos2d::argumentsAfterFirst(L);
    if (argc != 0) {
        return cocos2d::failWrongArgumentCount(L, "ManagerMainExport:getInstance", argc, 0,
                                               kWrongArgumentCountStaticFormat);
    }
    // Only the main process's manager has this interface.
    auto* manager = dynamic_cast<ManagerMainExport*>(Manager::getInstance());
    if (manager == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    pushUserType(L, manager, scriptTypeNameOf(typeid(*manager), kType));
    return 1;
}

#undef MAIN_EXPORT_NAMES

}  // namespace

int registerManagerMainExport(lua_State* L) {
    using cocos2d::luaBinding;
    registerUserType(L, kType);
    registerClass(L, kType, kType, "cc.Ref", nullptr);
    beginModule(L, kType);
    registerFunction(L, "sendMsgByUid", luaBinding<sendMsgByUid>);
    registerFunction(L, "startTcp", luaBinding<startTcp>);
    registerFunction(L, "stopTcp", luaBinding<stopTcp>);
    registerFunction(L, "registerLuaCallback", luaBinding<registerLuaCallback>);
    registerFunction(L, "createSubProcess", luaBinding<createSubProcess>);
    registerFunction(L, "closeSubProcess", luaBinding<closeSubProcess>);
    registerFunction(L, "flashSubProcessWin", luaBinding<flashSubProcessWin>);
    registerFunction(L, "setCacheData", luaBinding<setCacheData>);
    registerFunction(L, "getCacheData", luaBinding<getCacheData>);
    registerFunction(L, "getCurQuendalNum", luaBinding<getCurQuendalNum>);
    registerFunction(L, "flashSelfWin", luaBinding<flashSelfWin>);
    registerFunction(L, "isSubExistByRoomId", luaBinding<isSubExistByRoomId>);
    registerFunction(L, "clearSockBuffer", luaBinding<clearSockBuffer>);
    registerFunction(L, "getInstance", luaBinding<getInstance>);
    endModule(L);
    scriptTypeByTypeId[typeid(ManagerMainExport).name()] = kType;
    scriptTypeByClass[kType] = kType;
    return 1;
}
