/*
 * Checks how StartupConfig takes its settings from JSON text, which members it accepts and what it
 * logs. Each row of the table is written to a temporary config.json, read into a fresh object
 * while stderr is captured, and then handed to the check of that row. Rows whose input has to be
 * ignored share expectDefaults, so they fail as soon as any setting moves. The separate tests
 * below the table cover what one read into a fresh object cannot show: repeated reads, absent
 * files, and the shared instance that finds its file through FileUtils.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "StartupConfig.h"
#include "TempDir.h"
#include "base/CCFileUtils.h"

using cocos2d::FileUtils;

namespace {

// What one config.json text makes of a fresh StartupConfig.
struct FileCase {
    // Also serves as the name of the test in gtest, so it has to be unique in the table and made
    // of letters, digits or underscores.
    const char* name;
    const char* json;
    // Runs after the read in every case, including those that log a parse error, so a failed parse
    // must also leave the right values.
    std::function<void(const StartupConfig&)> check;
    bool logsParseError = false;
};

// gtest finds this through argument-dependent lookup, so it has to stay in the namespace of
// FileCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const FileCase& c, std::ostream* os) {
    *os << c.name;
}

// The state of a StartupConfig that has read nothing. If a default changes, this is the place to
// follow it, and the rows for ignored input keep their meaning.
void expectDefaults(const StartupConfig& config) {
    EXPECT_EQ(config.getViewSize().width, 960.0f);
    EXPECT_EQ(config.getViewSize().height, 640.0f);
    EXPECT_EQ(config.getViewName(), "simulator");
    EXPECT_EQ(config.getEntryScript(), "");
    EXPECT_TRUE(config.isLandscape());
    EXPECT_FALSE(config.isWindowTop());
    EXPECT_EQ(config.getConsolePort(), 6010);
    EXPECT_EQ(config.getUploadPort(), 6020);
    EXPECT_EQ(config.getDebugPort(), 1024);
    EXPECT_FALSE(config.isShowConsole());
    EXPECT_EQ(config.getWindowOffset().x, 0.0f);
    EXPECT_EQ(config.getWindowOffset().y, 0.0f);
    EXPECT_TRUE(config.getScreenSizes().empty());
}

// gtest builds a new fixture for each case, so every config.json gets a folder of its own.
class StartupConfigFileTest : public ::testing::TestWithParam<FileCase> {
protected:
    TempDir _dir;
};

}  // namespace

TEST_P(StartupConfigFileTest, AppliesTheFileRules) {
    const FileCase& param = GetParam();
    std::string path = _dir.write("config.json", param.json);
    StartupConfig config;
    ::testing::internal::CaptureStderr();
    // The object is built before the capture starts, so the captured text comes from the read
    // alone.
    config.readFile(path);
    std::string logged = ::testing::internal::GetCapturedStderr();
    if (param.logsParseError) {
        // The path is part of the expected text; the reason given by the parser after "because of"
        // is left open.
        EXPECT_NE(logged.find("read json file " + path + " failed because of "), std::string::npos)
            << logged;
    } else {
        // Ignored members must be silent: any output on stderr fails the case.
        EXPECT_EQ(logged, "");
    }
    param.check(config);
}

// Two kinds of bad input are kept apart. Valid JSON with a wrong type, range or shape is skipped
// without a message, member by member; text that does not parse logs an error and changes nothing.
// Width and height count only as a pair, as do the two offsets: a width of -1280 also drops the
// valid height of 720, and winOffsetX without winOffsetY has no effect.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartupConfigFileTest,
    ::testing::Values(
        FileCase{"AllMembers",
                 R"({"init_cfg": {"width": 1280, "height": 720, "name": "poker",
                     "isLandscape": false, "entry": "src/main.lua", "consolePort": 7000,
                     "debugPort": 7001, "uploadPort": 7002, "isWindowTop": true,
                     "showConsole": true, "winOffsetX": 100, "winOffsetY": 50}})",
                 [](const StartupConfig& c) {
                     // The size stays 1280 by 720 although isLandscape is false, so the flag alone
                     // does not swap the sides.
                     EXPECT_EQ(c.getViewSize().width, 1280.0f);
                     EXPECT_EQ(c.getViewSize().height, 720.0f);
                     EXPECT_EQ(c.getViewName(), "poker");
                     EXPECT_FALSE(c.isLandscape());
                     EXPECT_EQ(c.getEntryScript(), "src/main.lua");
                     EXPECT_EQ(c.getConsolePort(), 7000);
                     EXPECT_EQ(c.getDebugPort(), 7001);
                     EXPECT_EQ(c.getUploadPort(), 7002);
                     EXPECT_TRUE(c.isWindowTop());
                     EXPECT_TRUE(c.isShowConsole());
                     EXPECT_EQ(c.getWindowOffset().x, 100.0f);
                     EXPECT_EQ(c.getWindowOffset().y, 50.0f);
                 }},
        FileCase{"PortraitSizeIsSwapped",
                 R"({"init_cfg": {"width": 640, "height": 960, "isLandscape": false}})",
                 [](const StartupConfig& c) {
                     // A width below the height is what causes the swap: 640 by 960 is stored as
                     // 960 by 640, while the flag keeps the value from the file.
                     EXPECT_EQ(c.getViewSize().width, 960.0f);
                     EXPECT_EQ(c.getViewSize().height, 640.0f);
                     EXPECT_FALSE(c.isLandscape());
                 }},
        FileCase{"WidthAloneIsIgnored", R"({"init_cfg": {"width": 1280}})", expectDefaults},
        FileCase{"ZeroPortIsIgnored", R"({"init_cfg": {"consolePort": 0}})", expectDefaults},
        FileCase{"PortsFrom2147483648AreIgnored",
                 R"({"init_cfg": {"consolePort": 2147483648, "debugPort": 4294967295,
                     "uploadPort": 2147483647}})",
                 [](const StartupConfig& c) {
                     // Ports are judged one by one. 2147483647 is the largest signed 32-bit value
                     // and is taken; one more is ignored and leaves the default in place.
                     EXPECT_EQ(c.getConsolePort(), 6010);
                     EXPECT_EQ(c.getDebugPort(), 1024);
                     EXPECT_EQ(c.getUploadPort(), 2147483647);
                 }},
        FileCase{"OffsetXAloneIsIgnored", R"({"init_cfg": {"winOffsetX": 100}})", expectDefaults},
        FileCase{"WrongTypesAreIgnored",
                 R"({"init_cfg": {"name": 5, "isLandscape": "true", "entry": false,
                     "isWindowTop": 1, "showConsole": "yes"}})",
                 expectDefaults},
        FileCase{"NumbersThatAreNoUnsignedIntegersAreIgnored",
                 R"({"init_cfg": {"width": -1280, "height": 720, "consolePort": 70.5,
                     "uploadPort": "7000", "debugPort": -5, "winOffsetX": -10,
                     "winOffsetY": 10, "simulator_screen_size": []}})",
                 expectDefaults},
        FileCase{"NumberTooLargeForUint32IsIgnored",
                 R"({"init_cfg": {"width": 4294967296, "height": 720}})", expectDefaults},
        FileCase{"ScreenSizesInsideInitCfgAreIgnored",
                 R"({"init_cfg": {"simulator_screen_size": [
                     {"title": "a", "width": 1, "height": 2}]}})",
                 expectDefaults},
        FileCase{"CompleteScreenSizesAreAppendedInOrder",
                 R"({"simulator_screen_size": [
                     {"title": "iPhone", "width": 640, "height": 960},
                     {"title": "no height", "width": 1},
                     {"title": 3, "width": 1, "height": 2},
                     "not an object",
                     {"title": "Full HD", "width": 1920, "height": 1080}]})",
                 [](const StartupConfig& c) {
                     // Of five elements only the first and the last are complete. The others lack
                     // a height, have a number as title, or are no object, and each is dropped
                     // without ending the list. The fatal check guards the indexing below.
                     ASSERT_EQ(c.getScreenSizes().size(), 2u);
                     EXPECT_EQ(c.getScreenSizes()[0].title, "iPhone");
                     EXPECT_EQ(c.getScreenSizes()[0].width, 640);
                     EXPECT_EQ(c.getScreenSizes()[0].height, 960);
                     EXPECT_EQ(c.getScreenSizes()[1].title, "Full HD");
                 }},
        FileCase{"InitCfgOfAnotherTypeIsIgnored",
                 R"({"init_cfg": [1, 2], "simulator_screen_size": {"title": "x"}})",
                 expectDefaults},
        FileCase{"DocumentThatIsNoObjectChangesNothing", R"([{"init_cfg": {"name": "x"}}])",
                 expectDefaults},
        FileCase{"WhitespaceOnlyIsAParseError", " \n\t ", expectDefaults, true},
        FileCase{"ByteOrderMarkIsAParseError", "\xEF\xBB\xBF{\"init_cfg\": {\"name\": \"bom\"}}",
                 expectDefaults, true},
        FileCase{"BrokenTextIsAParseError", R"({"init_cfg": {"name": "x",)", expectDefaults, true},
        FileCase{"UnknownMembersAreIgnored",
                 R"({"other": 1, "init_cfg": {"name": "kept", "unknown": {}}})",
                 [](const StartupConfig& c) { EXPECT_EQ(c.getViewName(), "kept"); }}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return info.param.name; });

TEST(StartupConfigTest, DeeplyNestedTextParsesWithoutExhaustingTheStack) {
    TempDir dir;
    // A parser that calls itself for every bracket would need 200000 nested calls here. init_cfg
    // stands behind the nested value, so its name can only arrive if parsing gets all the way
    // through.
    std::string nested = "{\"deep\": " + std::string(200000, '[') + std::string(200000, ']') +
                         ", \"init_cfg\": {\"name\": \"deep\"}}";
    StartupConfig config;
    config.readFile(dir.write("config.json", nested));
    EXPECT_EQ(config.getViewName(), "deep");
}

TEST(StartupConfigTest, MissingOrEmptyFileChangesNothingAndLogsNothing) {
    TempDir dir;
    StartupConfig config;
    ::testing::internal::CaptureStderr();
    // This file is never written. The next one exists with zero bytes, which is not an error
    // either, whereas a file holding only whitespace logs one.
    config.readFile(dir / "missing.json");
    config.readFile(dir.write("empty.json", ""));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    expectDefaults(config);
}

TEST(StartupConfigTest, LaterReadsApplyOverEarlierOnesAndScreenSizesGrow) {
    TempDir dir;
    std::string first = dir.write("a.json", R"({"init_cfg": {"name": "first", "consolePort": 7000},
        "simulator_screen_size": [{"title": "s", "width": 1, "height": 2}]})");
    std::string second = dir.write("b.json", R"({"init_cfg": {"name": "second"}})");
    StartupConfig config;
    config.readFile(first);
    config.readFile(second);
    // Reading the first file again restores its name but also appends its screen size again: 1
    // after the first read, still 1 after the second file, 2 now. Sizes are neither replaced nor
    // checked for duplicates.
    config.readFile(first);
    EXPECT_EQ(config.getViewName(), "first");
    EXPECT_EQ(config.getConsolePort(), 7000);
    EXPECT_EQ(config.getScreenSizes().size(), 2u);
}

// The lone brace fails to parse, and the name from the good file must survive that.
TEST(StartupConfigTest, ParseErrorKeepsTheValuesOfEarlierReads) {
    TempDir dir;
    StartupConfig config;
    config.readFile(dir.write("good.json", R"({"init_cfg": {"name": "good"}})"));
    ::testing::internal::CaptureStderr();
    // The error message is expected here. Capturing it only keeps it out of the test output, and
    // the text is dropped.
    config.readFile(dir.write("bad.json", "{"));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(config.getViewName(), "good");
}

// The setter does not turn a portrait size around, in contrast to readFile, which would store 960
// by 640 for the same numbers.
TEST(StartupConfigTest, SetViewSizeStoresTheSizeAsItComes) {
    StartupConfig config;
    config.setViewSize(cocos2d::Size(640, 960));
    EXPECT_EQ(config.getViewSize().width, 640.0f);
    EXPECT_EQ(config.getViewSize().height, 960.0f);
}

TEST(StartupConfigTest, InstanceReadsConfigJsonThroughTheSearchPaths) {
    TempDir root;
    root.write("config.json", R"({"init_cfg": {"name": "from root", "width": 800,
        "height": 600}})");
    // The root has to be set before the instance is first asked for, because the values from
    // config.json are expected in it without any call to readFile.
    FileUtils::getInstance()->setDefaultResourceRootPath(root.path());
    StartupConfig* config = StartupConfig::getInstance();
    EXPECT_EQ(StartupConfig::getInstance(), config);
    EXPECT_EQ(config->getViewName(), "from root");
    EXPECT_EQ(config->getViewSize().width, 800.0f);
    // An empty path means the same default file again.
    config->readFile("");
    EXPECT_EQ(config->getViewName(), "from root");
}
