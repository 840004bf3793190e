#include "ClientSettings.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "BuildSettings.h"

extern "C" {
#include <lua.h>
}

namespace {

// A number, or a text that reads as one, truncated toward zero; fallback when that is not
// above 0 or does not fit an int32. A value of another type leaves current unchanged.
int readPositiveInt(lua_State* L, const char* global, int current, int fallback) {
    lua_getfield(L, LUA_GLOBALSINDEX, global);
    int result = current;
    if (lua_isnumber(L, -1)) {
        double value = std::trunc(lua_tonumber(L, -1));
        bool fits = value > 0 && value <= std::numeric_limits<int>::max();
        result = fits ? static_cast<int>(value) : fallback;
    }
    lua_pop(L, 1);
    return result;
}

}  // namespace

void ClientSettings::readGlobals(lua_State* L, const std::map<std::string, int>& codeTable) {
    lua_getfield(L, LUA_GLOBALSINDEX, "client_num");
    if (!lua_isstring(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    // Copied before anything else touches the stack; the text ends at its first zero byte.
    std::string code = lua_tostring(L, -1);
    lua_pop(L, 1);
    if (!code.empty()) {
        auto hit = codeTable.find(code);
        if (hit != codeTable.end()) {
            allowedGameWindows = hit->second;
        }
    }

    lua_getfield(L, LUA_GLOBALSINDEX, "notice_str");
    bool noticeIsText = lua_isstring(L, -1);
    lua_pop(L, 1);
    if (!noticeIsText) {
        return;
    }

    lua_getfield(L, LUA_GLOBALSINDEX, "mutil_enable");
    if (lua_type(L, -1) == LUA_TBOOLEAN) {
        multiWindowEnabled = lua_toboolean(L, -1) != 0;
    }
    lua_pop(L, 1);

    listenPort = readPositiveInt(L, "mutil_listen_port", listenPort, kDefaultListenPort);
    cacheSize = readPositiveInt(L, "mutil_cache_size", cacheSize, kDefaultCacheSize);
}

int ClientSettings::clampedGameWindows() const {
    int highest = multiWindowEnabled ? 6 : 3;
    return std::max(1, std::min(allowedGameWindows, highest));
}

const std::map<std::string, int>& clientNumberCodeTable() {
    static const std::map<std::string, int> table = [] {
        static const int numbers[] = {1, 2, 3, 4, 5, 6, 7, 10, 20};
        static const char* const words[] = {TABLEHOST_CLIENT_NUMBER_CODE_WORDS};
        static_assert(sizeof words / sizeof words[0] == sizeof numbers / sizeof numbers[0],
                      "one code word for each number of game windows");
        std::map<std::string, int> codes;
        for (size_t i = 0; i < sizeof numbers / sizeof numbers[0]; ++i) {
            codes[words[i]] = numbers[i];
        }
        return codes;
    }();
    return table;
}
