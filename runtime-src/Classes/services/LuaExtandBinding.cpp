/*
 * Exposes the native services to Lua as static functions of one class table. Each binding checks
 * the argument count first, then converts the arguments, calls the service and pushes one result,
 * so a bad call never reaches the service. Failures leave through the shared fail helpers, and the
 * return value tells Lua how many results lie on the stack. The functions hold no state of their
 * own; registerLuaExtand at the end ties them to their script names.
 */
#include "services/LuaExtandBinding.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "CrashUserInfo.h"
#include "platform/FileChooser.h"
#include "scripting/LuaBindingSupport.h"
#include "services/LuaExtand.h"
#include "services/OddsCalculator.h"

using namespace cocos2d;

namespace {

const char* const kType = "LuaExtand";

// True when `expected` arguments follow the class table; otherwise false with the count error
// of a static function pushed.
bool argumentCountIs(lua_State* L, const char* method, int expected) {
    // A colon call passes the class table as argument one, so it is left out of this count.
    const int argc = argumentsAfterFirst(L);
    if (argc != expected) {
        failWrongArgumentCount(L, method, argc, expected, kWrongArgumentCountStaticFormat);
        return false;
    }
    return true;
}

// The two texts after the class table, both converted before either result is looked at.
bool toTwoStrings(lua_State* L, const char* method, std::string* first, std::string* second) {
    // Stack index 1 is the class table, so the texts sit at 2 and 3.
    const bool firstOk = luaToString(L, 2, first, method);
    const bool secondOk = luaToString(L, 3, second, method);
    return firstOk && secondOk;
}

// The text up to its first zero byte.
std::string untilZeroByte(const std::string& text) {
    // A five-byte text "ab", zero, "cd" comes back as "ab"; a text without a zero byte is copied
    // whole.
    return std::string(text.c_str(), strlen(text.c_str()));
}

int getOddsArray(lua_State* L) {
    if (!argumentCountIs(L, "LuaExtand:getOddsArray", 1)) {
        return kBindingFailed;
    }
    std::vector<int> request;
    // requestInt is handed over as the number conversion, so NaN or an oversized number becomes
    // INT_MIN and is judged by the request's own checks.
    if (!luaToIntArray(L, 2, &request, "LuaExtand:getOddsArray", OddsCalculator::requestInt)) {
        return failInvalidArguments(L, "lua_qd_LuaExtand_getOddsArray");
    }
    const std::vector<int> results = LuaExtand::getOddsArray(request);
    lua_createtable(L, static_cast<int>(results.size()), 0);
    for (size_t i = 0; i < results.size(); ++i) {
        lua_pushnumber(L, results[i]);
        // Lua arrays start at 1, so seat 0 lands at index 1 and seat 8 at index 9; rawseti also
        // pops the pushed number.
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}

// Holds the game thread until the player has chosen or cancelled.
int selectPhone(lua_State* L) {
    if (!argumentCountIs(L, "LuaExtand:selectPhone", 0)) {
        return kBindingFailed;
    }
    const std::string path = platform::chooseImageFile();
    // The length is passed along, so the path is pushed whole and an empty one becomes an empty
    // Lua string.
    lua_pushlstring(L, path.data(), path.size());
    return 1;
}

int haveSetScreenOn(lua_State* L) {
    if (!argumentCountIs(L, "LuaExtand:haveSetScreenOn", 0)) {
        return kBindingFailed;
    }
    lua_pushboolean(L, 1);
    return 1;
}

int needOffJit(lua_State* L) {
    if (!argumentCountIs(L, "LuaExtand:needOffJit", 0)) {
        return kBindingFailed;
    }
    lua_pushboolean(L, 0);
    return 1;
}

int uncompressDir(lua_State* L) {
    if (!argumentCountIs(L, "LuaExtand:uncompressDir", 2)) {
        return kBindingFailed;
    }
    std::string zipPath;
    std::string destDir;
    if (!toTwoStrings(L, "LuaExtand:uncompressDir", &zipPath, &destDir)) {
        return failInvalidArguments(L, "lua_qd_LuaExtand_uncompressDir");
    }
    lua_pushboolean(L, LuaExtand::uncompressDir(zipPath, destDir));
    return 1;
}

int setUserInfo(lua_State* L) {
    if (!argumentCountIs(L, "LuaExtand:setUserInfo", 2)) {
        return kBindingFailed;
    }
    std::string first;
    std::string second;
    if (!toTwoStrings(L, "LuaExtand:setUserInfo", &first, &second)) {
        return failInvalidArguments(L, "lua_qd_LuaExtand_setUserInfo");
    }
    setCrashUserInfo(untilZeroByte(first), untilZeroByte(second));
    return returnFirstArgument(L);
}

int getCurOperatinSystemInfo(lua_State* L) {
    if (!argumentCountIs(L, "LuaExtand:getCurOperatinSystemInfo", 0)) {
        return kBindingFailed;
    }
    const std::map<std::string, std::string> info = LuaExtand::getCurOperatinSystemInfo();
    lua_createtable(L, 0, static_cast<int>(info.size()));
    for (const auto& [key, value] : info) {
        lua_pushlstring(L, value.data(), value.size());
        // setfield pops the value, which leaves the table on top again for the next pair and, in
        // the end, as the result.
        lua_setfield(L, -2, key.c_str());
    }
    return 1;
}

}  // namespace

int registerLuaExtand(lua_State* L) {
    registerUserType(L, kType);
    registerClass(L, kType, kType, "cc.Ref", nullptr);
    // The functions have to be registered between beginModule and endModule to land in this class
    // table.
    beginModule(L, kType);
    registerFunction(L, "getOddsArray", luaBinding<getOddsArray>);
    registerFunction(L, "selectPhone", luaBinding<selectPhone>);
    registerFunction(L, "haveSetScreenOn", luaBinding<haveSetScreenOn>);
    registerFunction(L, "needOffJit", luaBinding<needOffJit>);
    registerFunction(L, "uncompressDir", luaBinding<uncompressDir>);
    registerFunction(L, "setUserInfo", luaBinding<setUserInfo>);
    registerFunction(L, "getCurOperatinSystemInfo", luaBinding<getCurOperatinSystemInfo>);
    endModule(L);
    // Keyed by the C++ type name, so the script class can be found from the native type.
    scriptTypeByTypeId[typeid(LuaExtand).name()] = kType;
    scriptTypeByClass[kType] = kType;
    return 1;
}
