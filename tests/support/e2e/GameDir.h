#pragma once

#include <string>

#include "E2eSupport.h"

namespace e2e {

const char* scriptKey();

// Where a game's main script lies, and the Lua that ends the host's frame loop.
constexpr const char* kMainScript = "src/ignore_update/main.lua";
constexpr const char* kEndLoop = " cc.Director:getInstance():endToLua() ";

// A fixture game in a private folder: config.json, client.lua, the main script and the hook
// scripts. Scripts written through writeScript can call out(...), which appends one line (its
// arguments joined by blanks) to the file named by $TABLEHOST_TEST_OUT.
class GameDir {
public:
    // Starts with a config.json for a small window ("e2e", 320 x 240): the hosts of parallel
    // tests draw little.
    GameDir();
    const std::string& path() const { return _dir.path(); }

    // config.json with the window settings of "init_cfg".
    void writeConfig(const std::string& viewName, int width = 320, int height = 240,
                     int offsetX = 0, int offsetY = 0) const;
    // A script with out(...) defined in front of the body (on the same first line, so the
    // body's line numbers stay).
    std::string writeScript(const std::string& relative, const std::string& body) const;
    // The script, encrypted by script-encrypt with the signature and a key (the build's script
    // key unless another is given).
    bool writeEncryptedScript(const std::string& relative, const std::string& body,
                              const std::string& key = scriptKey()) const;
    std::string write(const std::string& relative, const std::string& content) const {
        return _dir.write(relative, content);
    }

private:
    TempDir _dir;
};

// The script text with out(...) defined in front.
std::string withOutFunction(const std::string& body);

// The build's settings and programs, as CMake gives them to the tests.
const char* hostBinary();
const char* sendTool();
const char* scriptKey();
// The client-number code word for 1, 2, 3, 4, 5, 6, 7, 10 or 20 game windows.
std::string clientNumberCodeWord(int windows);
// The line of client.lua that allows that many windows: client_num = '<code word>'.
std::string clientNum(int windows);

}  // namespace e2e
