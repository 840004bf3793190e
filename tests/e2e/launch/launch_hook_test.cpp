// The launch hook of the real host: what the scripts find while "client.lua" and the main script
// run, the settings "client.lua" gives, the main script's result, encrypted scripts.
#include <gmock/gmock.h>
#include <sys/wait.h>

#include "E2eTest.h"

using e2e::clientNum;
using e2e::exitCode;
using e2e::HostProcess;
using e2e::HostTest;
using e2e::readFile;

namespace {

// Adds nothing to HostTest; it gives the single-launch tests a suite name of their own. They share
// one order: write the scripts into _game, start the host, wait for its exit or a line, then
// compare what the scripts wrote through out().
class LaunchHookTest : public HostTest {};

// MIN_CLIENT_NUMBER is computed from what client.lua sets, so its type is still nil while that
// script runs; the main script then finds the number 3.
TEST_F(LaunchHookTest, GlobalsExistWhileClientLuaRunsAndTheWindowLimitAfterIt) {
    _game.writeScript("client.lua",
                      "out('client', type(WIN32_EXE_VERSION_CODE), WIN32_EXE_VERSION_CODE, "
                      "type(getAllWin32Processes), type(getWin32InstanceCount), "
                      "type(getWin32PropValue), type(MIN_CLIENT_NUMBER))\n" +
                          clientNum(3) + "notice_str = 'n'\n");
    // kEndLoop asks the frame loop to end; without it an accepted launch would keep running and
    // waitExit would have no exit to report.
    _game.writeScript(e2e::kMainScript,
                      std::string("out('main', type(MIN_CLIENT_NUMBER), "
                                  "MIN_CLIENT_NUMBER, WIN32_EXE_VERSION_CODE)\n") +
                          e2e::kEndLoop);
    HostProcess& host = startHost();
    int status = host.waitExit();
    EXPECT_EQ(exitCode(status), 0) << host.console();
    // Comparing the whole list also fixes the order and the count: client.lua runs first, and each
    // script runs once.
    EXPECT_EQ(host.lines(), (std::vector<std::string>{"client number 34 function function "
                                                      "function nil",
                                                      "main number 3 34"}))
        << host.console();
}

struct SettingsCase {
    // Becomes the end of the test's name through the generator below, so it must be unique within
    // the suite and made of letters and digits.
    const char* name;
    std::string clientLua;   // empty: no client.lua
    int foreignGameWindows;  // marked windows of other programs already on the display
    int minClientNumber;     // 0: the launch is refused before the main script
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SettingsCase. A failure then shows the case's name instead of a dump of the struct's bytes.
void PrintTo(const SettingsCase& c, std::ostream* os) {
    *os << c.name;
}

class ClientSettingsTest : public HostTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(ClientSettingsTest, GiveTheWindowLimitAndDecideTheLaunch) {
    const SettingsCase& c = GetParam();
    if (!c.clientLua.empty()) {
        _game.writeScript("client.lua", c.clientLua);
    }
    _game.writeScript(e2e::kMainScript,
                      std::string("out('main', MIN_CLIENT_NUMBER) ") + e2e::kEndLoop);
    // These windows must exist before the host starts, since they take part in its decision to
    // launch. 66666 is the same mark that getWin32PropValue gives the scripts in a later test.
    for (int i = 0; i < c.foreignGameWindows; ++i) {
        _x.createMarkedWindow(66666);
    }
    HostProcess& host = startHost();
    int status = host.waitExit();
    // The main script's first statement writes a line, so an empty list shows that a refused
    // launch never reached it.
    if (c.minClientNumber == 0) {
        EXPECT_NE(exitCode(status), 0) << host.console();
        EXPECT_TRUE(host.lines().empty()) << host.console();
    } else {
        EXPECT_EQ(exitCode(status), 0) << host.console();
        EXPECT_EQ(host.lines(),
                  (std::vector<std::string>{"main " + std::to_string(c.minClientNumber)}))
            << host.console();
    }
}

// In these rows the limit is the client number, capped at 6 with multi-window on and at 3 with it
// off: 20 gives 6, or 3 once mutil_enable is false. That flag counts only as a boolean and beside
// a notice_str. The launch goes on while fewer foreign windows exist than the limit: 2 allowed
// beside 1 starts, 1 beside 1 and 3 beside 3 do not.
INSTANTIATE_TEST_SUITE_P(
    EndToEnd, ClientSettingsTest,
    ::testing::Values(
        SettingsCase{"NoClientLua", "", 0, 1},
        SettingsCase{"TwentyInMultiWindowMode", clientNum(20) + "notice_str = 'n'", 0, 6},
        SettingsCase{"TenWithMultiWindowOff",
                     clientNum(10) + "notice_str = 'n' mutil_enable = false", 0, 3},
        SettingsCase{"WithoutNoticeStrMultiWindowStaysOn", clientNum(20) + "mutil_enable = false",
                     0, 6},
        SettingsCase{"NumericNoticeStrCounts",
                     clientNum(20) + "notice_str = 7 mutil_enable = false", 0, 3},
        SettingsCase{"MultiWindowFlagAsTextIsIgnored",
                     clientNum(7) + "notice_str = 'n' mutil_enable = 'false'", 0, 6},
        SettingsCase{"NumberIsNotACodeWord", "client_num = 3 notice_str = 'n'", 0, 1},
        SettingsCase{"EmptyCodeStillReadsTheRest",
                     "client_num = '' notice_str = 'n' mutil_enable = false", 0, 1},
        SettingsCase{"NonZeroResultKeepsTheDefaults", clientNum(20) + "notice_str = 'n' return 1",
                     0, 1},
        SettingsCase{"ErrorKeepsWhatWasSetBefore", clientNum(3) + "notice_str = 'n' error('boom')",
                     0, 3},
        SettingsCase{"TwoAllowedBesideOneOtherGameWindow", clientNum(2) + "notice_str = 'n'", 1, 2},
        SettingsCase{"OneAllowedBesideOneOtherGameWindowIsRefused", "", 1, 0},
        SettingsCase{"ThreeAllowedBesideThreeOthersIsRefused", clientNum(3) + "notice_str = 'n'", 3,
                     0}),
    [](const ::testing::TestParamInfo<SettingsCase>& info) { return info.param.name; });

// One way for the main script to end, and whether the host must then give up the launch with a
// non-zero exit code.
struct ResultCase {
    const char* name;
    const char* ending;  // the main script's last statement
    bool refused;
};

void PrintTo(const ResultCase& c, std::ostream* os) {
    *os << c.name;
}

class MainScriptResultTest : public HostTest, public ::testing::WithParamInterface<ResultCase> {};

// The ending is appended after kEndLoop because Lua accepts a return only as the last statement of
// a block. The request to end the loop is therefore already made when the script returns or fails.
TEST_P(MainScriptResultTest, DecidesWhetherTheLoopRuns) {
    const ResultCase& c = GetParam();
    // The script asks the loop to end, so an accepted launch ends after its first frame.
    _game.writeScript(e2e::kMainScript, std::string("out('main') ") + e2e::kEndLoop + c.ending);
    HostProcess& host = startHost();
    int status = host.waitExit();
    // A refused case accepts any code but 0, so the host must first be shown to have exited by
    // itself and not died from a signal.
    ASSERT_TRUE(WIFEXITED(status)) << host.console();
    if (c.refused) {
        EXPECT_NE(exitCode(status), 0) << host.console();
    } else {
        EXPECT_EQ(exitCode(status), 0) << host.console();
    }
    // The line is there in refused cases too: this refusal comes from the script's result, after
    // it has run, unlike the one for too many windows.
    EXPECT_EQ(host.lines(), (std::vector<std::string>{"main"}));
}

// The host does not follow Lua's own truth rule, under which 0 and a table count as true: only
// true, 1 and '1' refuse here. A script that raises an error does not refuse the launch either.
INSTANTIATE_TEST_SUITE_P(
    EndToEnd, MainScriptResultTest,
    ::testing::Values(ResultCase{"True", "return true", true}, ResultCase{"One", "return 1", true},
                      ResultCase{"TextOne", "return '1'", true}, ResultCase{"Nothing", "", false},
                      ResultCase{"Nil", "return nil", false},
                      ResultCase{"False", "return false", false},
                      ResultCase{"Zero", "return 0", false},
                      ResultCase{"Table", "return {1}", false},
                      ResultCase{"Error", "error('main failed')", false}),
    [](const ::testing::TestParamInfo<ResultCase>& info) { return info.param.name; });

// A failing main script: with the game's "__G__ERROR_TRACKBACK__" (set by client.lua) that
// handler alone reports the error, its traceback starting at the failing function; without one
// the host logs it.
TEST_F(LaunchHookTest, TheGamesErrorHandlerReportsErrorsAndOtherwiseTheHostDoes) {
    _game.writeScript(e2e::kMainScript, std::string("out('main') ") + e2e::kEndLoop +
                                            "local function failing() local t = nil return t.x end "
                                            "failing()");
    // Lua shortens long chunk names from the front, so only the script's end of its path is
    // certain to show.
    const auto isFailingFrame = testing::AllOf(
        testing::StartsWith("first frame "),
        testing::EndsWith("/" + std::string(e2e::kMainScript) + ":1: in function 'failing'"));

    // Level 1 of the traceback is the handler itself, so level 2 is the function that failed,
    // provided nothing is called in between. The pattern takes the first frame's line, and the
    // extra parentheses keep match to a single result.
    _game.writeScript("client.lua",
                      "function __G__ERROR_TRACKBACK__(msg) "
                      "out('first frame', "
                      "(debug.traceback(msg, 2):match('stack traceback:\\n\\t([^\\n]*)'))) end");
    HostProcess& withHandler = startHost();
    EXPECT_EQ(exitCode(withHandler.waitExit()), 0) << withHandler.console();
    EXPECT_THAT(withHandler.lines(), testing::ElementsAre("main", isFailingFrame))
        << withHandler.console();
    // With a handler in place the host must not log the error a second time.
    EXPECT_EQ(withHandler.console().find("[LUA ERROR]"), std::string::npos)
        << withHandler.console();

    // Overwrites the handler's script with an empty one, so the second host starts without
    // __G__ERROR_TRACKBACK__.
    _game.writeScript("client.lua", "");
    HostProcess& withoutHandler = startHost();
    EXPECT_EQ(exitCode(withoutHandler.waitExit()), 0) << withoutHandler.console();
    EXPECT_EQ(withoutHandler.lines(), (std::vector<std::string>{"main"}));
    const std::string console = withoutHandler.console();
    const size_t logged = console.find("[LUA ERROR]");
    // The searches below start at this position, so the message and the traceback must follow the
    // mark. It has to be found first, as a search starting from npos finds nothing.
    ASSERT_NE(logged, std::string::npos) << console;
    EXPECT_NE(console.find("attempt to index local 't'", logged), std::string::npos) << console;
    EXPECT_NE(console.find("in function 'failing'", logged), std::string::npos) << console;
}

// Encrypted scripts must behave as plain ones do, including the settings: the main script sees the
// limit 3 that the encrypted client.lua gave.
TEST_F(LaunchHookTest, EncryptedClientLuaAndMainScriptRun) {
    ASSERT_TRUE(_game.writeEncryptedScript(
        "client.lua", "out('client ran') " + clientNum(3) + "notice_str = 'n'"));
    ASSERT_TRUE(_game.writeEncryptedScript(
        e2e::kMainScript, std::string("out('main ran', MIN_CLIENT_NUMBER) ") + e2e::kEndLoop));
    // Reads both files back and compares their first 7 characters with the 7-letter marker. If
    // they had been written as plain text, the launch would succeed without testing decryption.
    for (const char* path : {"client.lua", e2e::kMainScript}) {
        ASSERT_EQ(readFile(_game.path() + "/" + path).compare(0, 7, "quendal"), 0)
            << path << " is not encrypted";
    }
    HostProcess& host = startHost();
    EXPECT_EQ(exitCode(host.waitExit()), 0) << host.console();
    EXPECT_EQ(host.lines(), (std::vector<std::string>{"client ran", "main ran 3"}))
        << host.console();
    // Settings of the build are never logged.
    EXPECT_EQ(host.console().find(e2e::scriptKey()), std::string::npos);
    // The number is the one client.lua gave above, so this launch has just dealt with the code
    // word searched for.
    EXPECT_EQ(host.console().find(e2e::clientNumberCodeWord(3)), std::string::npos);
}

// A main script the host cannot decrypt neither runs nor stops the launch. Its kEndLoop never
// takes effect, so the test watches for a line instead of waiting for an exit.
TEST_F(LaunchHookTest, ScriptEncryptedWithAnotherKeyDoesNotRun) {
    ASSERT_TRUE(_game.writeEncryptedScript(
        e2e::kMainScript, std::string("out('main ran') ") + e2e::kEndLoop, "0therK3y!!"));
    // Written unencrypted, so it can run whatever key the main script was encrypted with; its line
    // proves that the host handled the close request.
    _game.writeScript("src/app/multi_process/WindowsCloseCallback.lua", "out('close')");
    HostProcess& host = startHost();
    // The launch goes on without a running main script: the window answers a close request.
    platform::WindowId window = _x.waitForGameWindow(host.pid());
    ASSERT_NE(window, 0ul) << host.console();
    ASSERT_TRUE(_x.requestClose(window));
    ASSERT_TRUE(host.waitForLine("close")) << host.console();
    EXPECT_EQ(host.lines(), (std::vector<std::string>{"close"}));
}

// Both forms of the main script are present and each would write its own word. The single line
// "luac" shows that the plain one is not run afterwards either.
TEST_F(LaunchHookTest, EncryptedLuacIsPreferredToThePlainScript) {
    _game.writeScript(e2e::kMainScript, std::string("out('plain') ") + e2e::kEndLoop);
    ASSERT_TRUE(_game.writeEncryptedScript("src/ignore_update/main.luac",
                                           std::string("out('luac') ") + e2e::kEndLoop));
    HostProcess& host = startHost();
    EXPECT_EQ(exitCode(host.waitExit()), 0) << host.console();
    EXPECT_EQ(host.lines(), (std::vector<std::string>{"luac"})) << host.console();
}

TEST_F(LaunchHookTest, ScriptsSeeTheDesktopThroughTheWin32Globals) {
    // Arguments passed to these functions must make no difference, hence the stray ones. The
    // host's own name is tested with "at least one", as other processes of that name may be
    // running. select('#', ...) counts the returned values, so "results 1" means one table and
    // nothing after it.
    _game.writeScript(e2e::kMainScript,
                      "local names = getAllWin32Processes('ignored', 1) local own = 0 "
                      "for _, name in ipairs(names) do if name == 'tablehost' then own = own + 1 "
                      "end end "
                      "out('instances', getWin32InstanceCount('ignored')) "
                      "out('mark', getWin32PropValue()) "
                      "out('own process listed', own >= 1) "
                      "out('results', select('#', getAllWin32Processes(1, 2)), #names > 1) " +
                          std::string(e2e::kEndLoop));
    HostProcess& host = startHost();
    EXPECT_EQ(exitCode(host.waitExit()), 0) << host.console();
    EXPECT_EQ(host.lines(), (std::vector<std::string>{"instances 1", "mark 66666",
                                                      "own process listed true", "results 1 true"}))
        << host.console();
}

}  // namespace
