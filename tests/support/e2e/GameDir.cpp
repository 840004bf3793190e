/*
 * Writes the files of a fixture game and passes on the paths, key and code words that the build
 * defines as macros. Scripts get out(...) put in front, which is how their results travel back to
 * the test.
 */
#include "GameDir.h"

#include <cstdio>
#include <stdexcept>

namespace e2e {

namespace {

// The file is opened for appending and closed again on each call, so a waiting test sees the line
// at once. select('#') counts nil arguments too: out('main', 1, nil) writes "main 1 nil".
const char* const kOutFunction =
    "local function out(...) local parts = {} for i = 1, select('#', ...) do "
    "parts[i] = tostring((select(i, ...))) end "
    "local f = assert(io.open(os.getenv('TABLEHOST_TEST_OUT'), 'a')) "
    "f:write(table.concat(parts, ' '), '\\n') f:close() end ";

}  // namespace

std::string withOutFunction(const std::string& body) {
    return kOutFunction + body;
}

GameDir::GameDir() {
    writeConfig("e2e");
}

void GameDir::writeConfig(const std::string& viewName, int width, int height, int offsetX,
                          int offsetY) const {
    char text[512];
    // A square window counts as landscape. viewName is copied in unchanged, so it must be valid
    // between JSON quotes.
    std::snprintf(text, sizeof text,
                  "{\"init_cfg\": {\"width\": %d, \"height\": %d, \"name\": \"%s\", "
                  "\"isLandscape\": %s, \"winOffsetX\": %d, \"winOffsetY\": %d}}\n",
                  width, height, viewName.c_str(), width >= height ? "true" : "false", offsetX,
                  offsetY);
    _dir.write("config.json", text);
}

std::string GameDir::writeScript(const std::string& relative, const std::string& body) const {
    return _dir.write(relative, withOutFunction(body));
}

bool GameDir::writeEncryptedScript(const std::string& relative, const std::string& body,
                                   const std::string& key) const {
    std::string plain = _dir.write(".plain/" + relative, withOutFunction(body));
    std::string target = _dir.path() + "/" + relative;
    // Writing an empty target creates its parent folders before the tool is given the path.
    _dir.write(relative, "");
    // The key goes through the environment, never onto a command line.
    return runTool({TABLEHOST_E2E_ENCRYPT, "--sign", "quendal", plain, target},
                   {{"TABLEHOST_SCRIPT_KEY", key}}) == 0;
}

const char* hostBinary() {
    return TABLEHOST_E2E_HOST;
}
const char* sendTool() {
    return TABLEHOST_E2E_SEND;
}
const char* scriptKey() {
    return TABLEHOST_E2E_SCRIPT_KEY;
}

std::string clientNumberCodeWord(int windows) {
    static const int numbers[] = {1, 2, 3, 4, 5, 6, 7, 10, 20};
    // Matched to numbers by position, so the macro has to list nine words in that order: 10
    // windows take words[7].
    static const char* const words[] = {TABLEHOST_E2E_CODE_WORDS};
    for (size_t i = 0; i < sizeof numbers / sizeof numbers[0]; ++i) {
        if (numbers[i] == windows) {
            return words[i];
        }
    }
    throw std::invalid_argument("no client-number code word for " + std::to_string(windows));
}

std::string clientNum(int windows) {
    // The blank at the end lets callers append more Lua.
    return "client_num = '" + clientNumberCodeWord(windows) + "' ";
}

}  // namespace e2e
