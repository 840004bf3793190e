// Lua class "ManagerSubExport": the room process's manager as its scripts see it.
#include "manager/protocol/LuaManagerSubExportBinding.h"

#include <string>

#include "manager/protocol/ManagerSub.h"
#include "scripting/LuaBindingSupport.h"

using namespace cocos2d;

namespace {

// One text serves as the user type, class name and module name in registerManagerSubExport and as
// the type that checkedManager asks for. If registration and check used different texts, the
// methods would reject their own manager.
const char* const kType = "ManagerSubExport";

// The room's manager behind argument 1 and the argument count after it, checked; nullptr with
// the error message pushed when either is wrong.
ManagerSubExport* checkedManager(lua_State* L, const MethodNames& names, int expected) {
    // A null here means the message is already pushed, so callers just return kBindingFailed and
    // push nothing more.
    Ref* object = checkedRefObject<Ref>(L, kType, names, expected);
    if (object == nullptr) {
        return nullptr;
    }
    // The object is fetched as a plain Ref because its Lua type name does not prove its C++ class:
    // getInstance hands out any ManagerSub, which need not be a ManagerSubExport. The cast settles
    // it at run time, before a method of the derived class is called.
    auto* manager = dynamic_cast<ManagerSubExport*>(object);
    if (manager == nullptr) {
        failInvalidObject(L, names.function);
    }
    return manager;
}

// Reports the count found against the zero expected. The two static methods use it instead of
// checkedManager because they need no manager object; argument 1, the class itself in a colon
// call, is not counted.
int failStaticArgumentCount(lua_State* L, const char* method) {
    return failWrongArgumentCount(L, method, argumentsAfterFirst(L), 0,
                                  kWrongArgumentCountStaticFormat);
}

// Sends the first length bytes of the message, so "hello" with 3 sends "hel". With 6 or -1 the
// script gets false and the manager is not called.
int sendMsgToMain(lua_State* L) {
    const MethodNames names{"lua_MutiWinManager_ManagerSubExport_sendMsgToMain",
                            "ManagerSubExport:sendMsgToMain"};
    ManagerSubExport* manager = checkedManager(L, names, 2);
    if (manager == nullptr) {
        return kBindingFailed;
    }
    std::string msg;
    int length = 0;
    const bool gotMsg = luaToString(L, 2, &msg, names.method);
    const bool gotLength = luaToInt32(L, 3, &length, names.method);
    if (!gotMsg || !gotLength) {
        return failInvalidArguments(L, names.function);
    }
    // msg.size() counts zero bytes inside the text, so binary messages may be sent whole. The &&
    // below keeps an unfit length from reaching the manager, which gets just a pointer and that
    // length.
    const bool inRange = length >= 0 && static_cast<size_t>(length) <= msg.size();
    pushLuaBoolean(L, inRange && manager->sendMsgToMain(msg.data(), length));
    return 1;
}

int startTcp(lua_State* L) {
    const MethodNames names{"lua_MutiWinManager_ManagerSubExport_startTcp",
                            "ManagerSubExport:startTcp"};
    ManagerSubExport* manager = checkedManager(L, names, 2);
    if (manager == nullptr) {
        return kBindingFailed;
    }
    std::string ip;
    int port = 0;
    const bool gotIp = luaToString(L, 2, &ip, names.method);
    const bool gotPort = luaToInt32(L, 3, &port, names.method);
    if (!gotIp || !gotPort) {
        return failInvalidArguments(L, names.function);
    }
    // The address goes on as a C string and so ends at its first zero byte, unlike the message in
    // sendMsgToMain, which travels with its length.
    pushLuaBoolean(L, manager->startTcp(ip.c_str(), port));
    return 1;
}

int stopTcp(lua_State* L) {
    ManagerSubExport* manager = checkedManager(
        L, {"lua_MutiWinManager_ManagerSubExport_stopTcp", "ManagerSubExport:stopTcp"}, 0);
    if (manager == nullptr) {
        return kBindingFailed;
    }
    pushLuaBoolean(L, manager->stopTcp());
    return 1;
}

int setUId(lua_State* L) {
    const MethodNames names{"lua_MutiWinManager_ManagerSubExport_setUId",
                            "ManagerSubExport:setUId"};
    ManagerSubExport* manager = checkedManager(L, names, 1);
    if (manager == nullptr) {
        return kBindingFailed;
    }
    int uid = 0;
    if (!luaToInt32(L, 2, &uid, names.method)) {
        return failInvalidArguments(L, names.function);
    }
    manager->setUId(uid);
    // Hands the script its own manager back, so calls can be chained on the result.
    return returnFirstArgument(L);
}

// The function is turned into a reference number, which is what the manager keeps instead of a Lua
// value. Manager's notifications read 0 as "no handler". The count check still wants one argument,
// so a script passes an explicit nil rather than leaving it out.
int registerLuaCallback(lua_State* L) {
    ManagerSubExport* manager =
        checkedManager(L,
                       {"lua_MutiWinManager_ManagerSubExport_registerLuaCallback",
                        "ManagerSubExport:registerLuaCallback"},
                       1);
    if (manager == nullptr) {
        return kBindingFailed;
    }
    manager->registerLuaCallback(refLuaFunction(L, 2));  // 0 for anything but a function
    return returnFirstArgument(L);
}

// Works without a manager, so a script can read the parameters before one exists. It builds a
// fresh table on each call; changing that table does not change the parameters.
int getStartUpParams(lua_State* L) {
    if (argumentsAfterFirst(L) != 0) {
        return failStaticArgumentCount(L, "ManagerSubExport:getStartUpParams");
    }
    const StartUpParams params = ManagerSubExport::getStartUpParams();
    // Reserves a hash slot for each pair, so filling the table does not make it grow step by step.
    lua_createtable(L, 0, static_cast<int>(params.size()));
    for (const auto& pair : params) {
        lua_pushlstring(L, pair.first.data(), pair.first.size());
        lua_pushlstring(L, pair.second.data(), pair.second.size());
        // With key and value pushed, the table lies third from the top. The call pops both, which
        // leaves the table on top for the next round and, at the end, as the result.
        lua_rawset(L, -3);
    }
    return 1;
}

int setCacheData(lua_State* L) {
    const MethodNames names{"lua_MutiWinManager_ManagerSubExport_setCacheData",
                            "ManagerSubExport:setCacheData"};
    ManagerSubExport* manager = checkedManager(L, names, 2);
    if (manager == nullptr) {
        return kBindingFailed;
    }
    std::string key;
    std::string value;
    const bool gotKey = luaToString(L, 2, &key, names.method);
    const bool gotValue = luaToString(L, 3, &value, names.method);
    if (!gotKey || !gotValue) {
        return failInvalidArguments(L, names.function);
    }
    manager->setCacheData(key, std::move(value));
    return returnFirstArgument(L);
}

int getCacheData(lua_State* L) {
    const MethodNames names{"lua_MutiWinManager_ManagerSubExport_getCacheData",
                            "ManagerSubExport:getCacheData"};
    ManagerSubExport* manager = checkedManager(L, names, 1);
    if (manager == nullptr) {
        return kBindingFailed;
    }
    std::string key;
    if (!luaToString(L, 2, &key, names.method)) {
        return failInvalidArguments(L, names.function);
    }
    const std::string value = manager->getCacheData(key);
    lua_pushlstring(L, value.data(), value.size());
    return 1;
}

int flashSelfWin(lua_State* L) {
    const MethodNames names{"lua_MutiWinManager_ManagerSubExport_flashSelfWin",
                            "ManagerSubExport:flashSelfWin"};
    ManagerSubExport* manager = checkedManager(L, names, 1);
    if (manager == nullptr) {
        return kBindingFailed;
    }
    bool stop = false;
    if (!luaToBoolean(L, 2, &stop, names.method)) {
        return failInvalidArguments(L, names.function);
    }
    manager->flashSelfWin(stop);
    return returnFirstArgument(L);
}

// A script gets nil, not an error, when the process has no manager or has one that is not a
// ManagerSub, such as the main process's.
int getInstance(lua_State* L) {
    if (argumentsAfterFirst(L) != 0) {
        return failStaticArgumentCount(L, "ManagerSubExport:getInstance");
    }
    // A dynamic_cast of nullptr gives nullptr, so the one test below covers both a missing manager
    // and one of another role.
    auto* manager = dynamic_cast<ManagerSub*>(Manager::getInstance());
    if (manager == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    // typeid of the dereferenced pointer names the object's real class, not ManagerSub, so the
    // script type is looked up for what the object is.
    pushRefObject(L, manager, scriptTypeNameOf(typeid(*manager), kType));
    return 1;
}

}  // namespace

// The class must be registered before beginModule opens it by name; the functions then land in it
// until endModule closes it.
int registerManagerSubExport(lua_State* L) {
    registerUserType(L, kType);
    registerClass(L, kType, kType, "cc.Ref", nullptr);
    beginModule(L, kType);
    registerFunction(L, "sendMsgToMain", luaBinding<sendMsgToMain>);
    registerFunction(L, "startTcp", luaBinding<startTcp>);
    registerFunction(L, "stopTcp", luaBinding<stopTcp>);
    registerFunction(L, "setUId", luaBinding<setUId>);
    registerFunction(L, "registerLuaCallback", luaBinding<registerLuaCallback>);
    registerFunction(L, "getStartUpParams", luaBinding<getStartUpParams>);
    registerFunction(L, "setCacheData", luaBinding<setCacheData>);
    registerFunction(L, "getCacheData", luaBinding<getCacheData>);
    registerFunction(L, "flashSelfWin", luaBinding<flashSelfWin>);
    registerFunction(L, "getInstance", luaBinding<getInstance>);
    endModule(L);
    // The key is the same typeid name that getInstance's lookup starts from when the manager is a
    // ManagerSubExport.
    scriptTypeByTypeId[typeid(ManagerSubExport).name()] = kType;
    scriptTypeByClass[kType] = kType;
    return 1;
}
