// The dump path's pure parts: the local-time suffix, the safe name parts and the length rule.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "CrashDumpPath.h"

using platform::CrashDumpPath;
using platform::LocalTimeOffsets;

namespace {

std::string suffixOf(time_t t) {
    // One byte more than the suffix for the closing zero. The suffix is 20 characters: 14 digits,
    // two parentheses and ".dmp".
    char out[CrashDumpPath::kSuffixBytes + 1];
    CrashDumpPath::formatTimeSuffix(t, out);
    return out;
}

// The C library's answer to compare with. It uses gmtime_r because formatTimeSuffix takes no zone
// and writes the time it is given as it stands.
std::string strftimeSuffix(time_t t) {
    struct tm utc;
    gmtime_r(&t, &utc);
    char out[64];
    strftime(out, sizeof(out), "(%Y%m%d%H%M%S).dmp", &utc);
    return out;
}

}  // namespace

TEST(CrashDumpTimeSuffix, MatchesStrftimeAcrossCalendarEdges) {
    // The last entry checks rounding below zero: dividing -1 by 86400 truncates to day 0, while
    // the right day is the one before.
    const time_t cases[] = {
        0,           // 1970-01-01 00:00:00
        951782399,   // 2000-02-28 23:59:59
        951868800,   // 2000-03-01, after a leap day of a year divisible by 400
        1709251199,  // 2024-02-29 23:59:59
        1709818989,  // 2024-03-07 13:43:09
        946684799,   // 1999-12-31 23:59:59
        4107542400,  // 2100-03-01, no leap day in 2100
        2147483647,  // 2038-01-19 03:14:07
        -1,          // 1969-12-31 23:59:59
    };
    for (time_t t : cases) {
        EXPECT_EQ(strftimeSuffix(t), suffixOf(t)) << "time " << t;
    }
    // Each step is a day plus 1 h 1 min 11 s, so the time of day moves along with the date over
    // 400 days. ASSERT ends the test at the first mismatch instead of reporting hundreds.
    for (time_t t = 1700000000; t < 1700000000 + 400L * 86400; t += 86400 + 3671) {
        ASSERT_EQ(strftimeSuffix(t), suffixOf(t)) << "time " << t;
    }
}

TEST(CrashDumpName, UnsafeCharactersBecomeUnderscores) {
    // A single dot stays, but in a run of dots each becomes an underscore, so "../../x" gives six.
    // Control bytes, 0x7f and zero are replaced too, while the bytes of ä pass unchanged. The
    // fields are std::string because a C string could not hold the zero case.
    const struct {
        std::string in, out;
    } cases[] = {
        {"1024", "1024"},
        {"../../x", "______x"},
        {"a/b\\c", "a_b_c"},
        {"v\x01w\x7f\n", "v_w__"},
        {"name.ext", "name.ext"},
        {"a...b", "a___b"},
        {std::string("a\0b", 3), "a_b"},
        {"gäst", "gäst"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.out, CrashDumpPath::safeNamePart(c.in)) << c.in;
    }
}

TEST(CrashDumpName, IsFolderPartsAndLocalTime) {
    CrashDumpPath path;
    path.set("/tmp/dumps", "1024", "guest", "simulator", LocalTimeOffsets::fixed(3600));
    char out[CrashDumpPath::kBufferBytes];
    ASSERT_TRUE(path.compose(1709816589, out));  // 13:03:09 UTC, 14:03:09 at UTC+1
    EXPECT_STREQ("/tmp/dumps/(1024)(guest)(simulator)(20240307140309).dmp", out);

    // Setting the same object again replaces all its parts. The folder's own slash is not doubled,
    // and empty parts keep their parentheses.
    path.set("/tmp/dumps/", "", "", "simulator",
             LocalTimeOffsets::fixed(0));  // user information never set
    ASSERT_TRUE(path.compose(0, out));
    EXPECT_STREQ("/tmp/dumps/()()(simulator)(19700101000000).dmp", out);
}

TEST(CrashDumpName, LongNameIsCutAt511Bytes) {
    CrashDumpPath path;
    path.set("/", std::string(600, 'u'), "b", "c", LocalTimeOffsets::fixed(0));
    char out[CrashDumpPath::kBufferBytes];
    // The full name has 608 bytes and is cut to 511, yet the path is still far beyond the 259 that
    // are allowed, so the answer is false.
    EXPECT_FALSE(path.compose(0, out));  // 1 + 511 + 20 characters
}

// Path length counted in UTF-16 units: 259 passes, 260 does not.
TEST(CrashDumpName, PathOfAtMost259CharactersIsAccepted) {
    // With 230 x the sum is 3 + 6 + 230 + 20 = 259, the longest that passes. The last case has 232
    // bytes of info but 230 units, so counting bytes would wrongly refuse it.
    const std::string folder = "/d/";  // 3 characters, name "(x)()()" adds 6 + |x|, suffix 20
    const struct {
        std::string info;
        bool accepted;
    } cases[] = {
        {std::string(230, 'x'), true},
        {std::string(231, 'x'), false},
        {std::string(228, 'x') + "\xC3\xA9", true},           // é: one unit in two bytes
        {std::string(229, 'x') + "\xF0\x9F\x98\x80", false},  // an emoji: two units
        {std::string(228, 'x') + "\xF0\x9F\x98\x80", true},
    };
    for (const auto& c : cases) {
        CrashDumpPath path;
        path.set(folder, c.info, "", "", LocalTimeOffsets::fixed(0));
        char out[CrashDumpPath::kBufferBytes];
        EXPECT_EQ(c.accepted, path.compose(0, out)) << c.info.size() << " bytes";
    }
}

TEST(CrashDumpName, NoFolderNoPath) {
    CrashDumpPath path;
    char out[CrashDumpPath::kBufferBytes];
    EXPECT_FALSE(path.compose(0, out));
    // A path that was set with an empty folder is turned down just like one that was never set.
    path.set("", "a", "b", "c", LocalTimeOffsets::fixed(0));
    EXPECT_FALSE(path.compose(0, out));
}

// The offsets worked out ahead follow the zone's daylight-saving changes.
class LocalZone : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = getenv("TZ");
        // Unset and empty are different: an empty TZ means UTC, an unset one the system's zone.
        // The text is copied because a later setenv may invalidate the pointer from getenv.
        _hadTz = tz != nullptr;
        _savedTz = tz ? tz : "";
    }
    void TearDown() override {
        _hadTz ? setenv("TZ", _savedTz.c_str(), 1) : unsetenv("TZ");
        tzset();
    }
    static void useZone(const char* zone) {
        setenv("TZ", zone, 1);
        // localtime_r need not look at TZ itself, so the new zone has to be loaded explicitly.
        tzset();
    }
    static long localOffset(time_t t) {
        struct tm local;
        localtime_r(&t, &local);
        return local.tm_gmtoff;
    }

private:
    bool _hadTz = false;
    std::string _savedTz;
};

TEST_F(LocalZone, OffsetsFollowDaylightSavingChanges) {
    // In a POSIX zone the sign counts westward, so CET-1 is one hour ahead of UTC. The changes
    // fall on the last Sundays of March and October, both at 01:00 UTC.
    useZone("CET-1CEST,M3.5.0,M10.5.0/3");
    const time_t from = 1704067200;  // 2024-01-01 00:00:00 UTC
    const LocalTimeOffsets offsets = LocalTimeOffsets::forLocalZone(from);
    EXPECT_EQ(3600, offsets.at(1711846799));  // 2024-03-31 00:59:59 UTC
    EXPECT_EQ(7200, offsets.at(1711846800));  // 01:00:00 UTC, summer time begins
    EXPECT_EQ(7200, offsets.at(1729990799));  // 2024-10-27 00:59:59 UTC
    EXPECT_EQ(3600, offsets.at(1729990800));
    // 790 days reach to 1 March 2026 and so cross four changes. The odd step keeps the samples
    // from hitting the same hours each day.
    for (time_t t = from; t < from + 790L * 86400; t += 7 * 3600 + 13) {
        ASSERT_EQ(localOffset(t), offsets.at(t)) << "time " << t;
    }

    CrashDumpPath path;
    path.set("/d", "a", "b", "c", offsets);
    char out[CrashDumpPath::kBufferBytes];
    // The first second of summer time: 01:00:00 UTC plus 7200 seconds is written as 03:00:00.
    ASSERT_TRUE(path.compose(1711846800, out));
    EXPECT_STREQ("/d/(a)(b)(c)(20240331030000).dmp", out);
}

TEST_F(LocalZone, FixedZoneHasOneOffset) {
    useZone("<+0530>-5:30");
    const LocalTimeOffsets offsets = LocalTimeOffsets::forLocalZone(1704067200);
    // 5.5 hours are 19800 seconds. Time 0 lies long before the start that was given, and it still
    // has to get the zone's offset.
    EXPECT_EQ(19800, offsets.at(0));
    EXPECT_EQ(19800, offsets.at(1704067200 + 700L * 86400));
}
