// The script modules of the launch: the engine's modules, protobuf, the preloaded Lua C modules
// and the extension tables, on a real Lua state.
#include <gtest/gtest.h>

#include <string>

#include "ScriptTestSupport.h"
#include "scripting/CCLuaEngine.h"
#include "scripting/LuaScriptModules.h"

using scripttest::luaError;
using scripttest::luaEval;

namespace {

// Each test gets a Lua state with the three registrations already made on it. The base SetUp runs
// first because the registrations work on _state.
class ScriptModulesTest : public scripttest::ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        EXPECT_EQ(1, registerScriptModules(_state));
        registerExtensionModules(_state);
        EXPECT_EQ(1, registerNodeTouchBindings(_state));
        // The registrations have to take off whatever they pushed. A value left here would lie
        // under everything the test evaluates later and spoil its stack counts.
        EXPECT_EQ(0, lua_gettop(_state));
    }
};

TEST_F(ScriptModulesTest, ReadProtobufFileGivesEveryByteOrTheEmptyString) {
    // The length 9 has to be given, since a string built from the bare literal would end at the
    // zero after the first byte. The literal is split because a, b and c are hex digits and would
    // be read as part of \x03. The count is 4 bytes, then abc, then the written zero, then the
    // zero that ends the literal.
    _dir.write("proto/game.pb", std::string("\x0a\x00\x12\x03"
                                            "abc\x00",
                                            9));
    _dir.write("other.pb", "second");
    EXPECT_EQ("9", luaEval(_state, "return #read_protobuf_file_c('proto/game.pb')"));
    // The comparison is made inside Lua, so a zero byte cannot shorten either side. Lua's escapes
    // are decimal: \18 is the byte 0x12.
    EXPECT_EQ("true", luaEval(_state,
                              "return read_protobuf_file_c('proto/game.pb') == "
                              "'\\10\\0\\18\\3abc\\0\\0'"));
    EXPECT_EQ("true", luaEval(_state, "return read_protobuf_file_c('missing.pb') == ''"));
    // With two names the content of the second file comes back, not the first and not both joined.
    EXPECT_EQ("second",
              luaEval(_state, "return read_protobuf_file_c('proto/game.pb', 'other.pb')"));
    EXPECT_NE("", luaError(_state, "read_protobuf_file_c({})"));
    EXPECT_NE("", luaError(_state, "read_protobuf_file_c()"));
}

TEST_F(ScriptModulesTest, ScriptsFindTheEngineModulesByName) {
    // Each name is pasted into an expression such as type(cc.WebSocket). A missing inner table
    // gives "nil", while a missing cc makes the evaluation itself fail.
    const char* const names[] = {
        "cc.SimpleAudioEngine",
        "cc.WebSocket",
        "cc.XMLHttpRequest",
        "cc.Downloader",
        "cc.CSLoader",
        "ccs",
        "ccui",
        "cc.AssetsManager",
        "cc.Manifest",
        "cc.ScrollView",
        "sp.SkeletonAnimation",
        "ccexp.AudioEngine",
        "ccexp.AudioProfile",
        "cc.Crypto",
        "cc.Native",
        "cc.HTTPRequest",
        "cc.Network",
        "cc.NVGNode",
        "cc.NVGDrawNode",
        "cc.HelperFunc",
        "cc.Node",
        "gl",
        "cc.Application",
        "cc.UserDefault",
    };
    for (const char* name : names) {
        EXPECT_EQ("table", luaEval(_state, std::string("return type(") + name + ")")) << name;
    }
    // Joining with .. raises an error on nil, so a constant that was not registered cannot slip
    // through.
    EXPECT_EQ("0 1 2", luaEval(_state,
                               "return cc.kCCHTTPRequestMethodGET .. ' ' .. "
                               "cc.kCCNetworkStatusReachableViaWiFi .. ' ' .. "
                               "cc.kCCHTTPRequestMethodPUT"));
    EXPECT_EQ("function", luaEval(_state, "return type(read_protobuf_file_c)"));
}

TEST_F(ScriptModulesTest, EveryPreloadedModuleLoads) {
    const char* const modules[] = {"cjson", "zlib",       "pack",       "lfs",         "lsqlite3",
                                   "pb",    "protobuf.c", "socket",     "socket.core", "mime",
                                   "ltn12", "socket.url", "socket.http"};
    for (const char* module : modules) {
        // pcall turns a failing loader into false, so the loop goes on and the streamed name tells
        // which module did not load.
        EXPECT_EQ("true", luaEval(_state, std::string("return pcall(require, '") + module + "')"))
            << module;
    }
}

TEST_F(ScriptModulesTest, ThePreloadedModulesDoTheirJobs) {
    // cjson's safe form answers bad input with nil and a message instead of raising.
    EXPECT_EQ("nil true", luaEval(_state,
                                  "local cjson = require('cjson') "
                                  "local v, err = cjson.decode('{bad') "
                                  "return tostring(v) .. ' ' .. tostring(type(err) == 'string')"));
    EXPECT_EQ("3", luaEval(_state, "return require('cjson').decode('{\"a\":[1,2,3]}').a[3]"));
    // The text is 400 bytes with a zero in every fourth place, so both directions must work by
    // length. 'finish' ends the stream; without it packed could lack its tail.
    EXPECT_EQ("true", luaEval(_state, R"(
        local zlib = require('zlib')
        local text = string.rep('abc\0', 100)
        local packed = zlib.deflate()(text, 'finish')
        return #packed < #text and zlib.inflate()(packed) == text)"));
    // Loading pack adds the functions to Lua's string table. A stores the text without a length,
    // so unpack has to ask for A2. The first result of unpack is the next position, which is
    // skipped.
    EXPECT_EQ("true", luaEval(_state, R"(
        require('pack')
        local bytes = string.pack('>iA', 258, 'xy')
        local _, n, s = string.unpack(bytes, '>iA2')
        return n == 258 and s == 'xy')"));
    // The statement is reset after each step so that it can be bound again, and finalized before
    // the database closes. ORDER BY fixes the row order that the joined text depends on.
    EXPECT_EQ("a=1 b=2 2", luaEval(_state, R"(
        local sqlite3 = require('lsqlite3')
        local db = sqlite3.open_memory()
        db:exec('CREATE TABLE t (name TEXT, n INTEGER)')
        local insert = db:prepare('INSERT INTO t VALUES (?, ?)')
        for i, name in ipairs({'a', 'b'}) do
            insert:bind_values(name, i)
            insert:step()
            insert:reset()
        end
        insert:finalize()
        local parts = {}
        for row in db:nrows('SELECT name, n FROM t ORDER BY n') do
            parts[#parts + 1] = row.name .. '=' .. row.n
        end
        local count
        for c in db:urows('SELECT count(*) FROM t') do count = c end
        db:close()
        return table.concat(parts, ' ') .. ' ' .. count)"));
    EXPECT_EQ("directory",
              luaEval(_state, "return require('lfs').attributes('" + _dir.path() + "').mode"));
}

TEST(LuaEngineTest, TheEngineStackRunsScriptsAndEmptiesItsStack) {
    TempDir dir;
    dir.write("client.lua", "client_num = 'abc' return '0'");
    // runScriptFile is given a bare file name, so the temporary folder has to be on the search
    // path before the call.
    cocos2d::FileUtils::getInstance()->setSearchPaths({dir.path()});
    auto* engine = cocos2d::LuaEngine::getInstance();
    cocos2d::ScriptEngineManager::getInstance()->setScriptEngine(engine);
    EXPECT_EQ(engine, cocos2d::ScriptEngineManager::getInstance()->getScriptEngine());
    lua_State* L = engine->getStack()->getState();
    // The form without a state has to reach the engine's own state, which the lookup in L's
    // package.preload confirms.
    registerExtensionModules();
    EXPECT_EQ("true", luaEval(L, "return package.preload['lsqlite3'] ~= nil"));
    // A stray value goes on the stack first. The count of 0 after the run then shows that the
    // whole stack is emptied, not just what the script left.
    lua_pushinteger(L, 1);
    EXPECT_EQ(0, engine->runScriptFile("client.lua"));
    EXPECT_EQ(0, lua_gettop(L));
    EXPECT_EQ("abc", luaEval(L, "return client_num"));
    cocos2d::LuaEngine::destroyInstance();
    // Destroying the engine must also clear the manager's pointer, or later users of the manager
    // would reach a deleted engine.
    EXPECT_EQ(nullptr, cocos2d::ScriptEngineManager::getInstance()->getScriptEngine());
    // FileUtils is shared by the whole process, so without this later tests would search this
    // test's folder.
    cocos2d::FileUtils::getInstance()->setSearchPaths({});
}

}  // namespace
