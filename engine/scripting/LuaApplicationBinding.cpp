// Lua class "cc.Application" over cocos2d::Application.
#include <string>

#include "base/CCApplication.h"
#include "scripting/LuaBindingSupport.h"
#include "scripting/LuaCocosBindings.h"

namespace cocos2d {
namespace {

const char* const kType = "cc.Application";

// Casts through checkedObject and not checkedRefObject, because getInstance pushes a plain
// Application*; a void* has to be cast back to the type it was pushed as.
Application* checkedApplication(lua_State* L, const MethodNames& names, int expected) {
    return checkedObject<Application>(L, kType, names, expected);
}

int getTargetPlatform(lua_State* L) {
    Application* app = checkedApplication(
        L, {"lua_cocos2dx_Application_getTargetPlatform", "cc.Application:getTargetPlatform"}, 0);
    // The error message is already on the stack here; kBindingFailed makes luaBinding raise it.
    if (app == nullptr) {
        return kBindingFailed;
    }
    lua_pushnumber(L, static_cast<int>(app->getTargetPlatform()));
    return 1;
}

int getCurrentLanguage(lua_State* L) {
    Application* app = checkedApplication(
        L, {"lua_cocos2dx_Application_getCurrentLanguage", "cc.Application:getCurrentLanguage"}, 0);
    if (app == nullptr) {
        return kBindingFailed;
    }
    lua_pushnumber(L, static_cast<int>(app->getCurrentLanguage()));
    return 1;
}

int getCurrentLanguageCode(lua_State* L) {
    Application* app = checkedApplication(L,
                                          {"lua_cocos2dx_Application_getCurrentLanguageCode",
                                           "cc.Application:getCurrentLanguageCode"},
                                          0);
    if (app == nullptr) {
        return kBindingFailed;
    }
    const char* code = app->getCurrentLanguageCode();
    // Scripts get a string even when there is no code, as lua_pushstring would push nil for a null
    // pointer.
    lua_pushstring(L, code != nullptr ? code : "");
    return 1;
}

// The methods that take one text and answer a boolean.
int callWithText(lua_State* L, const MethodNames& names,
                 bool (Application::*operation)(const std::string&)) {
    // With object:method(text) the stack holds two values, so the count after the object is 2 - 1
    // = 1.
    Application* app = checkedApplication(L, names, 1);
    if (app == nullptr) {
        return kBindingFailed;
    }
    std::string text;
    // Nil passes as an empty text and a number as its digits; a table or a boolean fails.
    if (!luaToString(L, 2, &text, names.method)) {
        // Just pushes the message: raising it here would longjmp past the destructor of text.
        return failInvalidArguments(L, names.function);
    }
    pushLuaBoolean(L, (app->*operation)(text));
    return 1;
}

int openURL(lua_State* L) {
    return callWithText(L, {"lua_cocos2dx_Application_openURL", "cc.Application:openURL"},
                        &Application::openURL);
}

int copyToClipboard(lua_State* L) {
    return callWithText(
        L, {"lua_cocos2dx_Application_copyToClipboard", "cc.Application:copyToClipboard"},
        &Application::copyToClipboard);
}

int saveToAlbum(lua_State* L) {
    return callWithText(L, {"lua_cocos2dx_Application_saveToAlbum", "cc.Application:saveToAlbum"},
                        &Application::saveToAlbum);
}

int getVersion(lua_State* L) {
    Application* app = checkedApplication(
        L, {"lua_cocos2dx_Application_getVersion", "cc.Application:getVersion"}, 0);
    if (app == nullptr) {
        return kBindingFailed;
    }
    const std::string version = app->getVersion();
    // Passes the length so that zero bytes survive; Lua copies the bytes before version goes out
    // of scope.
    lua_pushlstring(L, version.data(), version.size());
    return 1;
}

int setAnimationInterval(lua_State* L) {
    const MethodNames names{"lua_cocos2dx_Application_setAnimationInterval",
                            "cc.Application:setAnimationInterval"};
    Application* app = checkedApplication(L, names, 1);
    if (app == nullptr) {
        return kBindingFailed;
    }
    double interval = 0;
    if (!luaToNumber(L, 2, &interval, names.method)) {
        return failInvalidArguments(L, names.function);
    }
    app->setAnimationInterval(static_cast<float>(interval));
    // Drops the interval and hands back the object, so calls can be chained in Lua.
    return returnFirstArgument(L);
}

int getInstance(lua_State* L) {
    // Argument 1 is the class table: cc.Application:getInstance() gives 1 - 1 = 0. Called with a
    // dot and no arguments it gives 0 - 1 = -1, which fails the check too.
    const int argc = argumentsAfterFirst(L);
    if (argc != 0) {
        return failWrongArgumentCount(L, "cc.Application:getInstance", argc, 0,
                                      kWrongArgumentCountStaticFormat);
    }
    pushUserType(L, Application::getInstance(), kType);
    return 1;
}

}  // namespace

// Adds the class to the module that is open at the call. The type is registered before the class
// that uses its metatable, and the functions land in the class table because beginModule makes it
// current until endModule. The null collector leaves the object's lifetime to C++.
int registerApplicationBinding(lua_State* L) {
    registerUserType(L, kType);
    registerClass(L, "Application", kType, "", nullptr);
    beginModule(L, "Application");
    registerFunction(L, "getTargetPlatform", luaBinding<getTargetPlatform>);
    registerFunction(L, "getCurrentLanguage", luaBinding<getCurrentLanguage>);
    registerFunction(L, "getCurrentLanguageCode", luaBinding<getCurrentLanguageCode>);
    registerFunction(L, "openURL", luaBinding<openURL>);
    registerFunction(L, "copyToClipboard", luaBinding<copyToClipboard>);
    registerFunction(L, "saveToAlbum", luaBinding<saveToAlbum>);
    registerFunction(L, "getVersion", luaBinding<getVersion>);
    registerFunction(L, "setAnimationInterval", luaBinding<setAnimationInterval>);
    registerFunction(L, "getInstance", luaBinding<getInstance>);
    endModule(L);
    // Lets scriptTypeNameOf map the C++ type to its Lua name.
    scriptTypeByTypeId[typeid(Application).name()] = kType;
    scriptTypeByClass[kType] = kType;
    return 1;
}

}  // namespace cocos2d
