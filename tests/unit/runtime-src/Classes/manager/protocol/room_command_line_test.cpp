// The room's command line: the token, its piece limit, the refused pairs and the log path.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>

#include "manager/protocol/RoomCommandLine.h"
#include "manager/protocol/StartUpParams.h"

namespace {

using Pairs = std::map<std::string, std::string>;

// The script's pairs come from a std::map, so roomId precedes uId although the call names them the
// other way round.
TEST(RoomCommandLineTest, TheTokenCarriesTheManagersPairsThenTheScriptsInKeyOrder) {
    std::optional<RoomCommandLine> line =
        buildRoomCommandLine("127.0.0.1", 56000, 5, {{"uId", "7"}, {"roomId", "3"}}, "");
    ASSERT_TRUE(line);
    EXPECT_EQ((std::vector<std::string>{"ip:127.0.0.1,port:56000,flag:5,roomId:3,uId:7"}),
              line->argv);
    EXPECT_EQ(7, line->uid);

    line = buildRoomCommandLine("127.0.0.1", 56000, 0, {}, "");
    ASSERT_TRUE(line);
    EXPECT_EQ((std::vector<std::string>{"ip:127.0.0.1,port:56000,flag:0"}), line->argv);
    // Without a uId pair the uid is 0.
    EXPECT_EQ(0, line->uid);

    // Pairs named like the manager's own come after them; a colon inside a value passes.
    line = buildRoomCommandLine("127.0.0.1", 1, -2, {{"ip", "9.9.9.9"}, {"t", "a:b"}}, "");
    ASSERT_TRUE(line);
    // Both ip pairs stay in the token, the manager's first; the script's neither replaces it nor
    // is dropped.
    EXPECT_EQ("ip:127.0.0.1,port:1,flag:-2,ip:9.9.9.9,t:a:b", line->argv[0]);
}

TEST(RoomCommandLineTest, TheDebugLogFollowsAsTwoArgumentsWithTheUidInItsName) {
    std::optional<RoomCommandLine> line =
        buildRoomCommandLine("127.0.0.1", 56000, 1, {{"uId", "1234"}}, "/var/log/th/debug.log");
    ASSERT_TRUE(line);
    // With a log path argv grows from one entry to three, the token staying first.
    EXPECT_EQ((std::vector<std::string>{"ip:127.0.0.1,port:56000,flag:1,uId:1234",
                                        "-write-debug-log", "/var/log/th/debug_1234.log"}),
              line->argv);

    struct Case {
        std::string path;
        int32_t uid;
        std::string expected;
    };
    // The expected names put "_" and the uid before the last four characters, whatever these are:
    // "debug.log" becomes "debug_7.log", but "logs" becomes "_2logs". A path shorter than four
    // characters gets them at its end.
    for (const Case& c : std::vector<Case>{{"debug.log", 7, "debug_7.log"},
                                           {"a.txt", -3, "a_-3.txt"},
                                           {"logs", 2, "_2logs"},
                                           {"abc", 2, "abc_2"},
                                           {"", 2, "_2"}}) {
        EXPECT_EQ(c.expected, roomDebugLogPath(c.path, c.uid)) << c.path;
    }
}

TEST(RoomCommandLineTest, TheUidIsTheLeadingIntegerOfUId) {
    struct Case {
        std::string value;
        int32_t uid;
    };
    // Reading stops at the first character that is no digit, so "12abc" gives 12, and text without
    // leading digits gives 0 instead of a refusal. Both ends of the 32-bit range are still
    // accepted.
    for (const Case& c : std::vector<Case>{{"42", 42},
                                           {"-5", -5},
                                           {"+8", 8},
                                           {"12abc", 12},
                                           {"abc", 0},
                                           {"", 0},
                                           {"2147483647x", 2147483647},
                                           {"-2147483648", INT32_MIN}}) {
        std::optional<RoomCommandLine> line =
            buildRoomCommandLine("127.0.0.1", 1, 0, {{"uId", c.value}}, "");
        ASSERT_TRUE(line) << c.value;
        EXPECT_EQ(c.uid, line->uid) << c.value;
        // The starting side and the room must get the same number from the same text, or the room
        // would report under a uid nobody expects.
        EXPECT_EQ(c.uid, readUid(c.value)) << c.value;  // as the room reads it
    }
    // A uid no room could say back: nothing is started for it.
    for (const char* value : {"4294967303", "2147483648", "-2147483649", "99999999999999999999999",
                              "-99999999999999999999999"}) {
        EXPECT_FALSE(buildRoomCommandLine("127.0.0.1", 1, 0, {{"uId", value}}, "")) << value;
        EXPECT_FALSE(readUid(value)) << value;
    }
    // Leading blanks are skipped here, although a pair with a blank in its value is refused for
    // the command line.
    EXPECT_EQ(3, leadingDecimalInteger("  3"));
}

TEST(RoomCommandLineTest, PiecesOfUpTo127CharactersPass) {
    // key ":" value "," is one piece.
    const std::string key = "k";
    // The key, the colon and the comma take 3 characters, which leaves 124 for the value; one more
    // makes a piece of 128.
    const std::string fits(127 - 3, 'v');
    EXPECT_TRUE(buildRoomCommandLine("127.0.0.1", 1, 0, {{key, fits}}, ""));
    EXPECT_FALSE(buildRoomCommandLine("127.0.0.1", 1, 0, {{key, fits + "v"}}, ""));
    // The first piece counts the same way: "ip:" ip ",port:1,flag:0,".
    const std::string ip(127 - 18, '1');
    // The fixed text takes 3 + 15 = 18 characters, so 109 are left for the ip. Only its length
    // matters here, not whether it is an address.
    EXPECT_TRUE(buildRoomCommandLine(ip, 1, 0, {}, ""));
    EXPECT_FALSE(buildRoomCommandLine(ip + "1", 1, 0, {}, ""));
}

TEST(RoomCommandLineTest, PairsTheRoomCouldNotReadBackAreRefused) {
    struct Case {
        std::string key;
        std::string value;
    };
    // Commas separate the pairs and the first colon ends the key, so neither may stand where it
    // would shift the split. A zero byte would end the argument early. White space is refused in
    // keys and values alike, also at the start. The strings with a zero byte need their explicit
    // length.
    const std::vector<Case> refused{{"a b", "1"},
                                    {"a", "1 2"},
                                    {"a\tb", "1"},
                                    {"a", "x\ny"},
                                    {"a,b", "1"},
                                    {"a", "1,2"},
                                    {"a:b", "1"},
                                    {std::string("a\0b", 3), "1"},
                                    {"a", std::string("1\0", 2)},
                                    {"a", "\r"},
                                    {"roomId", " 3"}};
    for (const Case& c : refused) {
        EXPECT_FALSE(isPassableRoomPair(c.key, c.value)) << c.key << "=" << c.value;
        // The uId pair is fine by itself, so one bad pair is enough to refuse the whole line.
        EXPECT_FALSE(buildRoomCommandLine("127.0.0.1", 1, 0, {{"uId", "1"}, {c.key, c.value}}, ""))
            << c.key << "=" << c.value;
    }
    // A colon in the value does no harm, since the key ends at the first one. An empty key or an
    // empty value is passable too.
    for (const Case& c : std::vector<Case>{{"a", "x:y"}, {"", "v"}, {"k", ""}, {"path", "/a/b"}}) {
        EXPECT_TRUE(isPassableRoomPair(c.key, c.value)) << c.key << "=" << c.value;
    }
}

}  // namespace
