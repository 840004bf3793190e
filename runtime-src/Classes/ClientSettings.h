#pragma once

#include <map>
#include <string>

struct lua_State;

// What "client.lua" may choose for this launch, with the defaults a launch keeps when the
// script chooses nothing.
struct ClientSettings {
    static constexpr int kDefaultListenPort = 56000;
    static constexpr int kDefaultCacheSize = 8388608;

    int allowedGameWindows = 1;
    bool multiWindowEnabled = true;
    int listenPort = kDefaultListenPort;
    int cacheSize = kDefaultCacheSize;

    // Reads the globals `client_num`, `notice_str`, `mutil_enable`, `mutil_listen_port` and
    // `mutil_cache_size` in that order; each later global is read only when the earlier
    // texts were strings or numbers. codeTable maps a client-number code word to a number.
    void readGlobals(lua_State* L, const std::map<std::string, int>& codeTable);

    // The allowed number of game windows limited to 1..6 in multi-window mode, 1..3 otherwise.
    int clampedGameWindows() const;
};

// The client-number code words of this build, mapped to their numbers of game windows.
const std::map<std::string, int>& clientNumberCodeTable();
