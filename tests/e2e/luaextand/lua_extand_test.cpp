// The Lua class LuaExtand in the real host: registered at launch, its exact error texts, the
// calculator's results, the constant answers, zip extraction, the description of the machine,
// and the user information that names the next crash dump.
#include <signal.h>

#include <sstream>

#include "E2eTest.h"
#include "OddsRequestBuilder.h"
#include "ZipTestArchive.h"
#include "services/OddsCalculator.h"
#include "services/SystemDescription.h"

using e2e::filesIn;
using e2e::HostProcess;
using e2e::HostTest;
using e2e::Seconds;

namespace {

// Gives a Lua table constructor: the items 1 and 2 become {1, 2}, and no items give {}. Items go
// in as Lua source, so a text among them has to bring its own quotes, as 'x' does in the first
// test.
std::string luaArray(const std::vector<std::string>& items) {
    std::string text = "{";
    for (size_t i = 0; i < items.size(); ++i) {
        text += (i ? ", " : "") + items[i];
    }
    return text + "}";
}

std::vector<std::string> itemsOf(const std::vector<int>& numbers) {
    std::vector<std::string> items;
    for (int n : numbers) {
        items.push_back(std::to_string(n));
    }
    return items;
}

// Puts one blank between numbers and none at the ends, the form table.concat(t, ' ') gives in the
// scripts, so both sides can be compared as whole lines.
std::string joined(const std::vector<int>& numbers) {
    std::ostringstream text;
    for (size_t i = 0; i < numbers.size(); ++i) {
        text << (i ? " " : "") << numbers[i];
    }
    return text.str();
}

// Players 1, 4 and 8 hold four cards each and the board has all five, seventeen different cards in
// total; a card used twice would no longer describe a real deal.
std::vector<int> completeBoardRequest() {
    using namespace odds_test;
    return OddsRequestBuilder(kFourCard)
        .player(1, cards({"As", "Ah", "Kd", "Qc"}))
        .player(4, cards({"Td", "9d", "8s", "7s"}))
        .player(8, cards({"2c", "2d", "3h", "4h"}))
        .board(cards({"Ks", "9c", "4c", "Jh", "3s"}))
        .numbers();
}

// Every wrong call of the class in a Lua table, each reported as "error <name> <message>" with
// newlines shown as \n.
const char* const kWrongCalls = R"(
local function shown(text) return (tostring(text):gsub('\n', '\\n')) end
local calls = {
    {'oddsDot', function() return LuaExtand.getOddsArray({1, 2}) end},
    {'oddsNone', function() return LuaExtand:getOddsArray() end},
    {'oddsNumber', function() return LuaExtand:getOddsArray(5) end},
    {'phoneOne', function() return LuaExtand:selectPhone(1) end},
    {'screenOne', function() return LuaExtand:haveSetScreenOn(1) end},
    {'jitTwo', function() return LuaExtand:needOffJit(1, 2) end},
    {'zipOne', function() return LuaExtand:uncompressDir('a.zip') end},
    {'zipTable', function() return LuaExtand:uncompressDir('a.zip', {}) end},
    {'infoOne', function() return LuaExtand:setUserInfo('12345') end},
    {'infoBoolean', function() return LuaExtand:setUserInfo(true, 'room') end},
    {'systemOne', function() return LuaExtand:getCurOperatinSystemInfo(1) end},
}
for _, call in ipairs(calls) do
    local ok, message = pcall(call[2])
    out('error', call[1], ok and 'none' or shown(message))
end
)";

class LuaExtandHostTest : public HostTest {};

// One host runs all the calls in a single script. The expected odds, system name and processor
// text come from C++ functions called in the test process, so those lines show that script and C++
// agree, not that the values themselves are right.
TEST_F(LuaExtandHostTest, EveryFunctionAnswersThroughTheRealBinding) {
    const std::vector<int> request = completeBoardRequest();
    std::vector<std::string> withText = itemsOf(request);
    // A text among the numbers is left out and the later numbers move down one place, so this
    // reads as the request itself.
    withText.insert(withText.begin() + 1, "'x'");

    const std::string archive = _home.path() + "/game.zip";
    // The archive has an entry for res/ but none for res/a/, so b.txt can only be read back at the
    // end if extraction creates that folder on its own.
    ASSERT_TRUE(ziptest::writeZip(archive, {{"res/", "", "dir"}, {"res/a/b.txt", "unpacked"}}));
    const std::string dest = _home.path() + "/unzipped/";

    // The pieces are joined with blanks, not line ends, which Lua accepts between statements. The
    // paths stand unescaped inside single quotes, so they must hold no quote or backslash. The
    // brackets around os_name and cpu_type make an empty or padded value visible.
    _game.writeScript(e2e::kMainScript,
                      std::string(kWrongCalls) +
                          "out('odds', table.concat(LuaExtand:getOddsArray(" +
                          luaArray(itemsOf(request)) + "), ' ')) " +
                          "out('oddsWithText', table.concat(LuaExtand:getOddsArray(" +
                          luaArray(withText) + "), ' ')) " +
                          "out('constants', tostring(LuaExtand:haveSetScreenOn()), "
                          "tostring(LuaExtand:needOffJit())) "
                          "local info = LuaExtand:getCurOperatinSystemInfo() "
                          "out('os [' .. info.os_name .. ']') "
                          "out('cpu [' .. info.cpu_type .. ']') "
                          "out('unzip', tostring(LuaExtand:uncompressDir('" +
                          archive + "', '" + dest + "'))) out('done')");
    HostProcess& host = startHost({"-workdir", _game.path()});
    // The script writes done as its last step, so once it is there the output of every earlier
    // call is there too.
    ASSERT_TRUE(host.waitForLine("done")) << host.console();
    // Nine zeros would make the two odds lines below a weak comparison, so the request has to give
    // a real result first.
    ASSERT_NE(OddsCalculator::getOddsArray(request), std::vector<int>(9, 0));

    const std::string count = "wrong number of arguments: ";
    // A backslash, the letter n and a blank, because shown() in kWrongCalls has already turned the
    // line end of the message into two visible characters.
    const std::string tail = "\\n ";
    const char* const invalid = "invalid arguments in function 'lua_qd_LuaExtand_";
    // The elements must all be std::string, or the type of the braced list cannot be deduced; this
    // is why even plain literals are wrapped. For oddsDot the dot call puts the table where the
    // class belongs, so 0 arguments are counted, as for oddsNone.
    for (const std::string& line : {
             "error oddsDot LuaExtand:getOddsArray has " + count + "0, was expecting 1" + tail,
             "error oddsNone LuaExtand:getOddsArray has " + count + "0, was expecting 1" + tail,
             "error oddsNumber " + std::string(invalid) + "getOddsArray'",
             "error phoneOne LuaExtand:selectPhone has " + count + "1, was expecting 0" + tail,
             "error screenOne LuaExtand:haveSetScreenOn has " + count + "1, was expecting 0" + tail,
             "error jitTwo LuaExtand:needOffJit has " + count + "2, was expecting 0" + tail,
             "error zipOne LuaExtand:uncompressDir has " + count + "1, was expecting 2" + tail,
             "error zipTable " + std::string(invalid) + "uncompressDir'",
             "error infoOne LuaExtand:setUserInfo has " + count + "1, was expecting 2" + tail,
             "error infoBoolean " + std::string(invalid) + "setUserInfo'",
             "error systemOne LuaExtand:getCurOperatinSystemInfo has " + count +
                 "1, was expecting 0" + tail,
             "odds " + joined(OddsCalculator::getOddsArray(request)),
             "oddsWithText " + joined(OddsCalculator::getOddsArray(request)),
             std::string("constants true false"),
             "os [" + getOsName() + "]",
             "cpu [" + getCpuBrand() + "]",
             std::string("unzip true"),
         }) {
        // Exactly one, so a call that reports twice fails just like one that reports nothing.
        EXPECT_EQ(e2e::countOf(host.lines(), line), 1) << line << "\n"
                                                       << e2e::readFile(host.outPath());
    }
    EXPECT_EQ(e2e::readFile(dest + "res/a/b.txt"), "unpacked");
}

TEST_F(LuaExtandHostTest, RegisteredBeforeClientLuaRunsWithAndWithoutMultiWindowMode) {
    for (const char* multiWindow : {"true", "false"}) {
        // multiWindow is pasted in without quotes and so becomes a Lua boolean. If the class were
        // not registered yet, LuaExtand would be nil and indexing it for setUserInfo would raise
        // an error instead of writing the line.
        _game.writeScript("client.lua",
                          "out('client', type(LuaExtand), type(LuaExtand.setUserInfo)) " +
                              e2e::clientNum(3) + "notice_str = 'n' mutil_enable = " + multiWindow);
        // Ending the director from the script lets the host leave by itself, which waitExit below
        // depends on.
        _game.writeScript(e2e::kMainScript,
                          "out('main', tostring(LuaExtand:haveSetScreenOn())) "
                          "cc.Director:getInstance():endToLua()");
        HostProcess& host = newHost();
        ASSERT_TRUE(host.start({_game.path()}));
        EXPECT_EQ(e2e::exitCode(host.waitExit()), 0) << host.console();
        // Comparing the whole list also checks the order, client.lua before the main script, and
        // rejects extra lines.
        EXPECT_EQ(host.lines(), (std::vector<std::string>{"client table function", "main true"}))
            << multiWindow << "\n"
            << host.console();
    }
}

TEST_F(LuaExtandHostTest, SetUserInfoNamesTheNextCrashDump) {
    const std::string writable = _home.path() + "/writable/";
    const std::string folder = writable + "log/error/";
    // lfs.mkdir makes one level at a time, so the loop builds the absolute path piece by piece:
    // for /a/b/ it makes /a, then /a/b. Its result is ignored, since the upper levels exist
    // already. The second setUserInfo call must replace the values of the first.
    _game.writeScript(e2e::kMainScript,
                      "local lfs = require('lfs') local path = '' "
                      "for part in ('" +
                          folder +
                          "'):gmatch('[^/]+') do path = path .. '/' .. part lfs.mkdir(path) end "
                          "out('first', tostring(LuaExtand:setUserInfo('1024', 'guest') == "
                          "LuaExtand)) "
                          "out('ready', tostring(LuaExtand:setUserInfo('12345', 'room') == "
                          "LuaExtand))");
    HostProcess& host = newHost();
    ASSERT_TRUE(host.start({"-workdir", _game.path(), "-writable-path", writable}));
    // The signal may only be sent after this line, when the second setUserInfo call has returned.
    ASSERT_TRUE(host.waitForLine("ready true")) << host.console();
    EXPECT_TRUE(host.waitForLine("first true"));

    ASSERT_EQ(kill(host.pid(), SIGSEGV), 0);
    // The process has to end by the signal itself; a normal exit after writing the dump would fail
    // here.
    EXPECT_EQ(e2e::terminatingSignal(host.waitExit(Seconds(30))), SIGSEGV) << host.console();
    const std::vector<std::string> dumps = filesIn(folder);
    // Stops the test unless there is one dump, because dumps[0] is read next.
    ASSERT_EQ(dumps.size(), 1u) << host.console();
    const std::string prefix = "(12345)(room)(e2e)(";
    EXPECT_EQ(dumps[0].compare(0, prefix.size(), prefix), 0) << dumps[0];
    // The prefix has 19 characters, so the whole name must have 19 + 14 + 5 = 38. Past the prefix
    // only the length is checked.
    EXPECT_EQ(dumps[0].size(), prefix.size() + 14 + 5) << dumps[0];
}

}  // namespace
