// The settings a launch takes from the globals of "client.lua".
#include <gtest/gtest.h>

#include "ClientSettings.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

namespace {

// Runs small Lua scripts and checks what ClientSettings takes from their globals: the number of
// game windows, the multi-window switch, the port and the cache size. The words for window counts
// are looked up in the table passed to readGlobals(), here this fixed one, so these tests do not
// depend on the built-in table, which the last test checks by itself. Each script runs in a fresh
// Lua state, so no global leaks from one case into the next.
const std::map<std::string, int> kCodes = {{"one", 1}, {"two", 2}, {"three", 3}, {"four", 4},
                                           {"five", 5}, {"six", 6}, {"seven", 7}, {"ten", 10},
                                           {"twenty", 20}};

// Starts from default settings, so a global that is missing or not reached shows up as its
// default. The scripts return nothing, hence the stack must be empty again after reading.
ClientSettings settingsAfter(const char* script) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    EXPECT_EQ(0, luaL_dostring(L, script)) << lua_tostring(L, -1);
    ClientSettings settings;
    settings.readGlobals(L, kCodes);
    EXPECT_EQ(0, lua_gettop(L)) << "the stack is left as it was";
    lua_close(L);
    return settings;
}

struct Case {
    const char* script;
    int clamped;
    bool multiWindow;
    int port;
    int cacheSize;
};

// Reading stops at the first of client_num and notice_str that is neither string nor number, and
// what follows keeps its default: with 'ten' but no notice_str, the count is taken yet port 9 is
// ignored. Only a real false switches multi-window off; 'false' and 0 do not. Words match
// case-sensitively and end at an embedded zero byte. The window count is not simply capped: 10
// gives 6, but 20 gives 3.
TEST(ClientSettings, GlobalsAndTheirReadingOrder) {
    const Case cases[] = {
        {"", 1, true, 56000, 8388608},
        {"client_num = {} notice_str = 'x' mutil_enable = false mutil_listen_port = 1", 1, true,
         56000, 8388608},
        {"client_num = true notice_str = 'x' mutil_enable = false", 1, true, 56000, 8388608},
        {"client_num = '' notice_str = 'x' mutil_enable = false mutil_listen_port = 7", 1, false,
         7, 8388608},
        {"client_num = 'ten' notice_str = 'x'", 6, true, 56000, 8388608},
        {"client_num = 'twenty' notice_str = 1 mutil_enable = false", 3, false, 56000, 8388608},
        {"client_num = 'one' notice_str = 'x' mutil_enable = false", 1, false, 56000, 8388608},
        {"client_num = 3 notice_str = 'x'", 1, true, 56000, 8388608},
        {"client_num = 'ten' mutil_enable = false mutil_listen_port = 9", 6, true, 56000, 8388608},
        {"client_num = 'five' notice_str = 'x' mutil_enable = 'false'", 5, true, 56000, 8388608},
        {"client_num = 'five' notice_str = 'x' mutil_enable = 0", 5, true, 56000, 8388608},
        {"client_num = 'TEN' notice_str = 'x'", 1, true, 56000, 8388608},
        {"client_num = 'ten\\0junk' notice_str = 'x'", 6, true, 56000, 8388608},
    };
    for (const auto& c : cases) {
        ClientSettings s = settingsAfter(c.script);
        EXPECT_EQ(c.clamped, s.clampedGameWindows()) << c.script;
        EXPECT_EQ(c.multiWindow, s.multiWindowEnabled) << c.script;
        EXPECT_EQ(c.port, s.listenPort) << c.script;
        EXPECT_EQ(c.cacheSize, s.cacheSize) << c.script;
    }
}

// Two failures differ: a value that is no number leaves the setting untouched, while a number that
// is not positive once truncated, or too large for an int, puts the default in. So 0.5 becomes 0
// and gives 56000 and 8388608. The port has no upper limit here: 70000 is kept.
TEST(ClientSettings, NumbersAreTruncatedAndMustBePositive) {
    // Differs from both defaults, so an untouched setting can be told from one reset to its
    // default.
    const int kUnset = 123;  // what the settings held before the script
    struct NumberCase {
        const char* value;
        int port;
        int cacheSize;
    } cases[] = {
        {"'56010'", 56010, 56010},
        {"56000.9", 56000, 56000},
        {"0", 56000, 8388608},
        {"-5", 56000, 8388608},
        {"0.5", 56000, 8388608},
        {"70000", 70000, 70000},
        {"1e12", 56000, 8388608},
        {"' 42 '", 42, 42},
        {"'abc'", kUnset, kUnset},
        {"{}", kUnset, kUnset},
        {"nil", kUnset, kUnset},
    };
    for (const auto& c : cases) {
        // Both strings must be present or reading would stop before the port. The value is pasted
        // in as Lua source, so the inner quotes in the table decide between a string and a number.
        std::string script = std::string("client_num = '' notice_str = '' mutil_listen_port = ") +
                             c.value + " mutil_cache_size = " + c.value;
        lua_State* L = luaL_newstate();
        ASSERT_EQ(0, luaL_dostring(L, script.c_str()));
        ClientSettings s;
        s.listenPort = kUnset;
        s.cacheSize = kUnset;
        s.readGlobals(L, kCodes);
        lua_close(L);
        EXPECT_EQ(c.port, s.listenPort) << c.value;
        EXPECT_EQ(c.cacheSize, s.cacheSize) << c.value;
    }
}

TEST(ClientSettings, CacheSizeOfOneIsKept) {
    EXPECT_EQ(1, settingsAfter("client_num = '' notice_str = '' mutil_cache_size = 1").cacheSize);
}

TEST(ClientSettings, BuildCodeTableHasNineDistinctWords) {
    const auto& table = clientNumberCodeTable();
    EXPECT_EQ(9u, table.size());
    std::vector<int> numbers;
    for (const auto& entry : table) {
        numbers.push_back(entry.second);
    }
    // The table is not iterated in the order of its numbers, so they are sorted before the
    // comparison.
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 6, 7, 10, 20}), numbers);
}

}  // namespace
