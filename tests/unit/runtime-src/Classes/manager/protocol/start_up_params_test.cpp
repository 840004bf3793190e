#include "manager/protocol/StartUpParams.h"

#include <gtest/gtest.h>

#include <ostream>

#include "platform/ProcessSpawn.h"

namespace {

// One row of the table. The label becomes part of the test's name, so it must be unique and made
// of letters, digits or underscores.
struct ParseCase {
    const char* label;
    std::string commandLine;
    StartUpParams expected;
};

// Named by its label in test names and messages, not by its bytes.
void PrintTo(const ParseCase& param, std::ostream* out) {
    *out << param.label;
}

class ParseStartUpParamsTest : public ::testing::TestWithParam<ParseCase> {};

// Whole maps are compared, so a surplus pair fails as much as a missing one.
TEST_P(ParseStartUpParamsTest, GivesTheExpectedPairs) {
    EXPECT_EQ(parseStartUpParams(GetParam().commandLine), GetParam().expected);
}

// The rows follow one scheme: the line is cut at blanks, a token with commas is cut at them, and
// each piece is split at its first colon. In "x,:v,k:,y:z:w" the piece "x" has no colon and gives
// nothing, ":v" has an empty key, "k:" an empty value, and "y:z:w" gives "y" with "z:w".
INSTANTIATE_TEST_SUITE_P(
    CommandLines, ParseStartUpParamsTest,
    ::testing::Values(
        ParseCase{"Empty", "", {}}, ParseCase{"ProgramOnly", "prog.exe", {}},
        ParseCase{"BlanksOnly", "   ", {}},
        ParseCase{"TwoPairs", "a:1,b:2", {{"a", "1"}, {"b", "2"}}},
        ParseCase{"PairWithoutComma", "a:1", {}},
        ParseCase{"PairWithTrailingComma", "a:1,", {{"a", "1"}}},
        ParseCase{"FirstOccurrenceWins", "a:1,a:2", {{"a", "1"}}},
        ParseCase{"FirstOccurrenceWinsAcrossTokens", "a:1, a:2,", {{"a", "1"}}},
        ParseCase{"EmptyKeyEmptyValueAndLaterColons",
                  "x,:v,k:,y:z:w",
                  {{"", "v"}, {"k", ""}, {"y", "z:w"}}},
        ParseCase{"ValueCutAtABlank",
                  "ip:1,name:a b,roomId:7",
                  {{"ip", "1"}, {"name", "a"}, {"roomId", "7"}}},
        // A first token without a comma gives nothing, whatever its colons.
        ParseCase{"ValueCutAtABlankInACommaFreeToken", "name:a b,roomId:7", {{"roomId", "7"}}},
        ParseCase{"EmptyTokensFromDoubleBlanks", "prog  a:1,", {{"a", "1"}}},
        ParseCase{"EmptyPiecesGiveNothing", ",,a:1,,", {{"a", "1"}}},
        ParseCase{"OnlyTheBlankSeparates", "a:1,\tb:2,", {{"a", "1"}, {"\tb", "2"}}},
        ParseCase{"QuotesMeanNothing", "\"a:1,b:2\"", {{"\"a", "1"}, {"b", "2\""}}},
        ParseCase{"KeysAreCaseSensitive", "uId:1,uid:2", {{"uId", "1"}, {"uid", "2"}}},
        ParseCase{"RoomCommandLine",
                  "ip:127.0.0.1,port:56000,flag:5,roomId:12,uId:34",
                  {{"flag", "5"},
                   {"ip", "127.0.0.1"},
                   {"port", "56000"},
                   {"roomId", "12"},
                   {"uId", "34"}}},
        ParseCase{"RoomWithDebugLog",
                  "ip:127.0.0.1,port:56000,flag:5,roomId:12,uId:34 -write-debug-log "
                  "/tmp/logs/debug_34.log",
                  {{"flag", "5"},
                   {"ip", "127.0.0.1"},
                   {"port", "56000"},
                   {"roomId", "12"},
                   {"uId", "34"}}},
        ParseCase{"DebugLogPathWithCommaAndColonAddsButReplacesNothing",
                  "ip:127.0.0.1,port:56000,flag:5,roomId:12,uId:34 -write-debug-log "
                  "C:\\logs,x\\debug_34.log",
                  {{"C", "\\logs"},
                   {"flag", "5"},
                   {"ip", "127.0.0.1"},
                   {"port", "56000"},
                   {"roomId", "12"},
                   {"uId", "34"}}},
        ParseCase{"MainStartedFromAFolderWithCommaAndColon",
                  "/opt/game:v1,beta/tablehost",
                  {{"/opt/game", "v1"}}}),
    [](const auto& info) { return std::string(info.param.label); });

// The reader takes the arguments of the real process, argv[0] included, joined with blanks.
TEST(OwnStartUpParams, AreThePairsOfTheProcessArguments) {
    // The log path adds a pair on purpose: its comma splits it into "/tmp/a", which has no colon,
    // and "b:c/debug.log", which gives "b" with "c/debug.log".
    const std::vector<std::string> argv = {"ip:127.0.0.1,port:56000,flag:5,roomId:12,uId:34",
                                           "-write-debug-log", "/tmp/a,b:c/debug.log"};
    platform::SpawnOptions options;
    options.captureOutput = true;
    auto peer = platform::spawnProcess(START_UP_PARAMS_PEER, argv, options);
    ASSERT_TRUE(peer.has_value());
    // Read before waiting for the exit, because a program blocked on a full output pipe would not
    // end.
    const std::string output = peer->readOutput(4096);
    ASSERT_TRUE(peer->process.waitForExit(std::chrono::seconds(10)));
    EXPECT_EQ(0, peer->process.exitCode());
    // The lines come sorted by key, not in argument order, so "b" from the last argument stands
    // first.
    EXPECT_EQ("b=c/debug.log\nflag=5\nip=127.0.0.1\nport=56000\nroomId=12\nuId=34\n", output);
}

}  // namespace
