/*
 * Checks how LaunchSettings reads a command line, which values it refuses, and how it writes its
 * settings back as arguments. Most tests pass a list of arguments through parsed() and look at the
 * getters; a few call the setters directly. Paths depend on each other: the project directory is
 * normalised first, and the debug log and the writable path are then resolved against it. The
 * round trip near the end ties reading and writing together, so an option changed on one side has
 * to be changed on the other.
 */
#include <gtest/gtest.h>

#include "simulator/LaunchSettings.h"

namespace {

// Starts from the defaults on every call. The list may begin with a program name or directly with
// an option; both forms occur below.
LaunchSettings parsed(const std::vector<std::string>& args) {
    LaunchSettings settings;
    settings.applyCommandLine(args);
    return settings;
}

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
                     "-resolution", "1280x720", "-scale", "0.5", "-position", "10,300",
                     "-console", "enable", "-writable-path", "$(PROJDIR)data/"});
    // The directory gains a closing slash, so a relative log name can simply follow it:
    // "/games/poker/" and "run.log" give the path expected below.
    EXPECT_EQ("/games/poker/", s.getProjectDirectory());
    EXPECT_TRUE(s.isDebugLogEnabled());
    EXPECT_EQ("/games/poker/run.log", s.getDebugLogPath());
    EXPECT_EQ(1280, s.getFrameSize().width);
    EXPECT_EQ(720, s.getFrameSize().height);
    EXPECT_EQ(0.5f, s.getScale());
    EXPECT_EQ(10, s.getWindowOffset().x);
    EXPECT_EQ(300, s.getWindowOffset().y);
    EXPECT_TRUE(s.isShowConsole());
    // $(PROJDIR) stands for the normalised directory, which already ends in a slash, so "data/"
    // follows it without another one.
    EXPECT_EQ("/games/poker/data/", s.getResolvedWritablePath());
}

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

TEST(LaunchSettings, WindowFlagsDoNotTakeAValue) {
    // If -resize-window took a value it would swallow "-workdir", and the project directory would
    // stay empty. The other flag stands last, where no value could follow.
    auto s = parsed({"-resize-window", "-workdir", "/p", "-retina-display"});
    EXPECT_TRUE(s.isResizeWindow());
    EXPECT_TRUE(s.isRetinaDisplay());
    EXPECT_EQ("/p/", s.getProjectDirectory());
}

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

TEST(LaunchSettings, DebugLogPathOfAnAbsoluteNameIsTheName) {
    // The name starts at the root, so "/p/" is not put in front of it.
    auto s = parsed({"-workdir", "/p", "-write-debug-log", "/var/log/x.log"});
    EXPECT_EQ("/var/log/x.log", s.getDebugLogPath());
}

TEST(LaunchSettings, OrientationSwapsOnlyWhenNeeded) {
    LaunchSettings s;
    // The default frame is 960 by 640. The first call swaps it, the second finds it upright
    // already and must not swap it back.
    s.setPortraitFrame();
    EXPECT_EQ(640, s.getFrameSize().width);
    s.setPortraitFrame();
    EXPECT_EQ(640, s.getFrameSize().width);
    s.setLandscapeFrame();
    EXPECT_EQ(960, s.getFrameSize().width);
}

TEST(LaunchSettings, BuiltCommandLineReproducesTheSettings) {
    // The directory contains a space, which survives because the arguments travel as separate
    // strings and not as one line of text.
    auto original = parsed({"tablehost", "-workdir", "/games/my poker", "-write-debug-log",
                            "run.log", "-resolution", "640x960", "-scale", "0.75",
                            "-position", "100,50", "-console", "enable", "-entry", "main.lua",
                            "-search-path", "a;b", "-resize-window"});
    auto args = original.buildCommandLineArgs(LaunchSettings::kAll);
    // The built list is given a program name in front, so it has the same shape as the original
    // one.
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
    // The single value "a;b" is split at the semicolon, and the order of the paths is kept.
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), copy.getSearchPaths());
    EXPECT_TRUE(copy.isResizeWindow());
}

TEST(LaunchSettings, MaskSelectsKinds) {
    auto s = parsed({"-workdir", "/p", "-position", "1,2"});
    // The directory is written in its normalised form, with the added slash. A kind that is
    // selected but was never set, such as the debug log below, adds nothing.
    EXPECT_EQ("-workdir /p/", s.buildCommandLine(LaunchSettings::kProjectDirectory));
    EXPECT_EQ("-position 1,2", s.buildCommandLine(LaunchSettings::kWindowOffset));
    EXPECT_EQ("", s.buildCommandLine(LaunchSettings::kDebugLog));
}

}  // namespace
