/*
 * Feeds option lists to LaunchSettings and checks what its getters, its stderr messages and its
 * rebuilt command line say afterwards. Most tests go through parsed(), which applies a list to
 * fresh settings; the others call the setters directly. Options are applied in list order, so a
 * later value replaces an earlier one unless it is refused, and a refused one leaves the earlier
 * value standing. Frame size and scale are judged together, which is why several cases give the
 * same two options in both orders. Tests that capture stderr must end the capture before another
 * one starts, since gtest allows one at a time.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simulator/LaunchSettings.h"

namespace {

// Starts from default settings, so an option that was refused shows up as the default. The list
// may begin with a program name or directly with an option; the tests use both forms.
LaunchSettings parsed(const std::vector<std::string>& args) {
    LaunchSettings settings;
    settings.applyCommandLine(args);
    return settings;
}

// Later tests lean on these values: a refused frame size, scale or position in a single-option
// list is recognised by 960x640, 1.0 and 0,0.
TEST(LaunchSettings, DefaultsAreTheEngines) {
    LaunchSettings settings;
    EXPECT_EQ("", settings.getProjectDirectory());
    EXPECT_FALSE(settings.isDebugLogEnabled());
    EXPECT_EQ("debug.log", settings.getDebugLogFile());
    EXPECT_EQ(960, settings.getFrameSize().width);
    EXPECT_EQ(640, settings.getFrameSize().height);
    EXPECT_EQ(1.0f, settings.getScale());
    EXPECT_EQ(0, settings.getWindowOffset().x);
    EXPECT_EQ(0, settings.getWindowOffset().y);
}

TEST(LaunchSettings, OptionsTheShellReliesOn) {
    auto s = parsed({"tablehost", "-workdir", "/games/poker", "-write-debug-log", "run.log",
                     "-resolution", "1280x720", "-scale", "0.5", "-position", "10,300", "-console",
                     "enable", "-writable-path", "$(PROJDIR)data/"});
    EXPECT_EQ("/games/poker/", s.getProjectDirectory());
    EXPECT_TRUE(s.isDebugLogEnabled());
    // The relative log name is joined to the project directory, which has gained its closing
    // slash: "/games/poker/" + "run.log".
    EXPECT_EQ("/games/poker/run.log", s.getDebugLogPath());
    EXPECT_EQ(1280, s.getFrameSize().width);
    EXPECT_EQ(720, s.getFrameSize().height);
    EXPECT_EQ(0.5f, s.getScale());
    EXPECT_EQ(10, s.getWindowOffset().x);
    EXPECT_EQ(300, s.getWindowOffset().y);
    EXPECT_TRUE(s.isShowConsole());
    // $(PROJDIR) stands for the directory with its slash, so "$(PROJDIR)data/" needs no separator
    // of its own and gives "/games/poker/data/".
    EXPECT_EQ("/games/poker/data/", s.getResolvedWritablePath());
}

// Covers zero, negative, non-numeric, incomplete and absent values. "0x100" reads as width 0 and
// height 100 and is refused whole, so the height stays 640 too. The last case shows that of two
// good values the later one wins.
TEST(LaunchSettings, RefusedValuesKeepWhatWasSet) {
    struct Case {
        std::vector<std::string> args;
        float width, height, scale;
    } cases[] = {
        {{"-scale", "0"}, 960, 640, 1.0f},
        {{"-scale", "-2"}, 960, 640, 1.0f},
        {{"-scale", "abc"}, 960, 640, 1.0f},
        {{"-resolution", "0x100"}, 960, 640, 1.0f},
        {{"-resolution", "800"}, 960, 640, 1.0f},
        {{"-resolution"}, 960, 640, 1.0f},
        {{"-resolution", "800x600", "-resolution", "1024x768"}, 1024, 768, 1.0f},
    };
    for (const auto& c : cases) {
        auto s = parsed(c.args);
        EXPECT_EQ(c.width, s.getFrameSize().width) << c.args[0];
        EXPECT_EQ(c.height, s.getFrameSize().height) << c.args[0];
        EXPECT_EQ(c.scale, s.getScale()) << c.args[0];
    }
}

// Numbers an X11 window cannot hold: refused with a message naming the value, the setting
// keeps what it had.
TEST(LaunchSettings, NumbersThatDoNotFitAWindowAreRefusedWithAMessage) {
    // Both the plain sides and the sides times the scale have to lie between 1 and 32767. At scale
    // 40 a 960 wide frame would be 38400 pixels, and 20000 at scale 2 would be 40000, so both are
    // refused. 2x3 at 0.5 gives 1 x 1.5 and passes, while 1x1 at 0.4 falls below a pixel. 0.5x100
    // at scale 4 would zoom to 2 x 400, yet is refused for its unzoomed width.
    struct Case {
        std::vector<std::string> args;
        float width, height, scale, x, y;
        const char* logged;
    } cases[] = {
        {{"-position", "1e30,5"}, 960, 640, 1.0f, 0, 0, "window offset 1e+30, 5 ignored"},
        {{"-position", "nan,5"}, 960, 640, 1.0f, 0, 0, "window offset nan, 5 ignored"},
        {{"-position", "5,-inf"}, 960, 640, 1.0f, 0, 0, "window offset 5, -inf ignored"},
        {{"-position", "10,20", "-position", "40000,5"}, 960, 640, 1.0f, 10, 20, "and 32767"},
        {{"-position", "-32768,32767"}, 960, 640, 1.0f, -32768, 32767, ""},
        {{"-position", "abc"}, 960, 640, 1.0f, 0, 0, "-position abc ignored: not X,Y"},
        {{"-scale", "1e30"}, 960, 640, 1.0f, 0, 0, "scale 1e+30 ignored"},
        {{"-scale", "nan"}, 960, 640, 1.0f, 0, 0, "scale nan ignored"},
        {{"-scale", "inf"}, 960, 640, 1.0f, 0, 0, "scale inf ignored"},
        {{"-scale", "0"}, 960, 640, 1.0f, 0, 0, "scale 0 ignored"},
        {{"-scale", "2", "-scale", "40"}, 960, 640, 2.0f, 0, 0, "between 1 and 32767 pixels"},
        {{"-scale", "abc"}, 960, 640, 1.0f, 0, 0, "-scale abc ignored: not a number"},
        {{"-resolution", "1e30x5"}, 960, 640, 1.0f, 0, 0, "frame size 1e+30 x 5 ignored"},
        {{"-resolution", "nanx5"}, 960, 640, 1.0f, 0, 0, "frame size nan x 5 ignored"},
        {{"-resolution", "32767x100"}, 32767, 100, 1.0f, 0, 0, ""},
        {{"-scale", "2", "-resolution", "20000x100"}, 960, 640, 2.0f, 0, 0, "by the scale 2"},
        // Sides below a pixel, as given or zoomed, whichever of frame and scale comes last
        // (config.json's frame is set before the command line as -resolution is here).
        {{"-resolution", "0.1x0.1"}, 960, 640, 1.0f, 0, 0, "frame size 0.1 x 0.1 ignored"},
        {{"-resolution", "1e-40x5"}, 960, 640, 1.0f, 0, 0, "x 5 ignored"},
        {{"-resolution", "1x1", "-scale", "0.4"}, 1, 1, 1.0f, 0, 0, "scale 0.4 ignored"},
        {{"-scale", "0.4", "-resolution", "1x1"}, 960, 640, 0.4f, 0, 0, "frame size 1 x 1 ignored"},
        {{"-resolution", "320x240", "-scale", "0.001"}, 320, 240, 1, 0, 0, "scale 0.001 ignored"},
        {{"-scale", "4", "-resolution", "0.5x100"}, 960, 640, 4.0f, 0, 0, "frame size 0.5 x 100"},
        {{"-resolution", "1x1"}, 1, 1, 1.0f, 0, 0, ""},
        {{"-resolution", "2x3", "-scale", "0.5"}, 2, 3, 0.5f, 0, 0, ""},
    };
    for (const auto& c : cases) {
        // Captured anew for each case, so a message cannot be credited to the wrong option list.
        // The capture ends before the expectations run.
        testing::internal::CaptureStderr();
        auto s = parsed(c.args);
        const std::string logged = testing::internal::GetCapturedStderr();
        // The whole list names the case in a failure, because many cases share the same first
        // option.
        std::string name;
        for (const std::string& arg : c.args) {
            name += arg + " ";
        }
        EXPECT_EQ(c.width, s.getFrameSize().width) << name;
        EXPECT_EQ(c.height, s.getFrameSize().height) << name;
        EXPECT_EQ(c.scale, s.getScale()) << name;
        EXPECT_EQ(c.x, s.getWindowOffset().x) << name;
        EXPECT_EQ(c.y, s.getWindowOffset().y) << name;
        // An empty `logged` demands silence. It needs its own branch, as find("") succeeds on
        // every string and would let an unexpected message pass.
        if (*c.logged) {
            EXPECT_NE(std::string::npos, logged.find(c.logged)) << name << ": " << logged;
        } else {
            EXPECT_EQ("", logged) << name;
        }
    }
}

// Each refusal is followed by an accepted value for the same setting, so the getters at the end
// must show the accepted one.
TEST(LaunchSettings, SettersTellWhetherTheyTookTheValue) {
    LaunchSettings s;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(s.setWindowOffset({1e30f, 5}));
    EXPECT_TRUE(s.setWindowOffset({-5, 7}));
    EXPECT_FALSE(s.setScale(100));  // 96000 pixels wide
    // 960 * 30 = 28800 fits. From here on the frame size is judged at scale 30, so 1000 wide
    // (30000 pixels) is still taken below.
    EXPECT_TRUE(s.setScale(30));
    EXPECT_FALSE(s.setFrameSize({2000, 100}));  // 60000 pixels at scale 30
    EXPECT_TRUE(s.setFrameSize({1000, 100}));
    // Ends the capture and drops the text; the wording of the messages is checked in the test
    // above.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(-5, s.getWindowOffset().x);
    EXPECT_EQ(30, s.getScale());
    EXPECT_EQ(1000, s.getFrameSize().width);
}

TEST(LaunchSettings, AQuietCopyRefusesTheSameValuesWithoutLogging) {
    LaunchSettings s;
    // Has to come before the command line is applied, so parsed() cannot be used here.
    s.setLogsRefusals(false);
    testing::internal::CaptureStderr();
    s.applyCommandLine({"-scale", "1e30", "-position", "nan,5", "-resolution", "x"});
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    EXPECT_EQ(1.0f, s.getScale());
    EXPECT_EQ(0, s.getWindowOffset().x);
    EXPECT_EQ(960, s.getFrameSize().width);
}

// If -resize-window took a value it would swallow "-workdir", and the project directory would not
// become "/p/". -retina-display stands last, with nothing after it to take.
TEST(LaunchSettings, WindowFlagsDoNotTakeAValue) {
    auto s = parsed({"-resize-window", "-workdir", "/p", "-retina-display"});
    EXPECT_TRUE(s.isResizeWindow());
    EXPECT_TRUE(s.isRetinaDisplay());
    EXPECT_EQ("/p/", s.getProjectDirectory());
}

// A closing slash is added only when there is none, and backslashes become slashes. The empty
// string stays empty: a slash added to it would turn "no directory" into the root directory.
TEST(LaunchSettings, ProjectDirectoryIsNormalised) {
    struct Case {
        const char* given;
        const char* stored;
    } cases[] = {
        {"/data/proj", "/data/proj/"},
        {"/data/proj/", "/data/proj/"},
        {"D:\\game", "D:/game/"},
        {"", ""},
    };
    for (const auto& c : cases) {
        LaunchSettings s;
        s.setProjectDirectory(c.given);
        EXPECT_EQ(c.stored, s.getProjectDirectory()) << c.given;
    }
}

// An absolute log name is used as it is; joining it to the project directory would give
// "/p//var/log/x.log".
TEST(LaunchSettings, DebugLogPathOfAnAbsoluteNameIsTheName) {
    auto s = parsed({"-workdir", "/p", "-write-debug-log", "/var/log/x.log"});
    EXPECT_EQ("/var/log/x.log", s.getDebugLogPath());
}

TEST(LaunchSettings, OrientationSwapsOnlyWhenNeeded) {
    LaunchSettings s;
    s.setPortraitFrame();
    EXPECT_EQ(640, s.getFrameSize().width);
    // A second call must leave the frame alone. A plain swap would turn 640x960 back into 960x640.
    s.setPortraitFrame();
    EXPECT_EQ(640, s.getFrameSize().width);
    s.setLandscapeFrame();
    EXPECT_EQ(960, s.getFrameSize().width);
}

// Goes from settings to arguments and back through the parser. The values stay separate list
// elements, so the space in "my poker" needs no quoting.
TEST(LaunchSettings, BuiltCommandLineReproducesTheSettings) {
    auto original =
        parsed({"tablehost", "-workdir", "/games/my poker", "-write-debug-log", "run.log",
                "-resolution", "640x960", "-scale", "0.75", "-position", "100,50", "-console",
                "enable", "-entry", "main.lua", "-search-path", "a;b", "-resize-window"});
    auto args = original.buildCommandLineArgs(LaunchSettings::kAll);
    // Puts a program name in front, as in the list the original was parsed from.
    args.insert(args.begin(), "tablehost");
    auto copy = parsed(args);
    EXPECT_EQ(original.getProjectDirectory(), copy.getProjectDirectory());
    EXPECT_EQ(original.getDebugLogPath(), copy.getDebugLogPath());
    EXPECT_EQ(original.getFrameSize().width, copy.getFrameSize().width);
    EXPECT_EQ(original.getFrameSize().height, copy.getFrameSize().height);
    EXPECT_EQ(original.getScale(), copy.getScale());
    EXPECT_EQ(100, copy.getWindowOffset().x);
    EXPECT_EQ(50, copy.getWindowOffset().y);
    EXPECT_TRUE(copy.isShowConsole());
    EXPECT_EQ("main.lua", copy.getEntryScript());
    // The single value "a;b" is split at the semicolon, and the split has to survive being written
    // out and read again.
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), copy.getSearchPaths());
    EXPECT_TRUE(copy.isResizeWindow());
}

// Only the kinds in the mask are written. The directory appears in its stored form, "/p/" for the
// given "/p", and whole offsets appear without decimals. A debug log that was not asked for yields
// nothing, even though its file name has a default.
TEST(LaunchSettings, MaskSelectsKinds) {
    auto s = parsed({"-workdir", "/p", "-position", "1,2"});
    EXPECT_EQ("-workdir /p/", s.buildCommandLine(LaunchSettings::kProjectDirectory));
    EXPECT_EQ("-position 1,2", s.buildCommandLine(LaunchSettings::kWindowOffset));
    EXPECT_EQ("", s.buildCommandLine(LaunchSettings::kDebugLog));
}

}  // namespace
