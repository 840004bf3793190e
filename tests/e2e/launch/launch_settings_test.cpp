// Where the real host finds its configuration and game, and what it does without a display.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "E2eTest.h"
#include "WindowManager.h"

using e2e::exitCode;
using e2e::HostProcess;
using e2e::HostTest;
using e2e::XClient;

namespace {

class LaunchSettingsTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        _game.writeConfig("lobby 7", 400, 300, 60, 80);
        // Stays open, so the window can be looked at.
        _game.writeScript(e2e::kMainScript, "out('main')");
    }

    // The game window of a started host, once its main script has run.
    platform::WindowId windowOf(HostProcess& host) {
        EXPECT_TRUE(host.waitForLine("main")) << host.console();
        platform::WindowId window = _x.waitForGameWindow(host.pid());
        EXPECT_NE(window, 0ul) << host.console();
        return window;
    }

    // Size and position as WIDTHxHEIGHT+X+Y; empty when the window is gone.
    std::string placeOf(platform::WindowId window) {
        std::optional<XClient::Geometry> g = _x.geometry(window);
        if (!g) {
            return "";
        }
        return std::to_string(g->width) + "x" + std::to_string(g->height) + "+" +
               std::to_string(g->x) + "+" + std::to_string(g->y);
    }
};

TEST_F(LaunchSettingsTest, SingleArgumentIsTheGameAndItsConfigNamesTheWindow) {
    HostProcess& host = startHost({_game.path()});
    platform::WindowId window = windowOf(host);
    EXPECT_EQ(_x.windowName(window), " - lobby 7");
    EXPECT_EQ(placeOf(window), "400x300+60+80");
}

TEST_F(LaunchSettingsTest, WorkdirOptionReadsTheConfigAndLaterOptionsOverrideIt) {
    HostProcess& host =
        startHost({"-workdir", _game.path(), "-resolution", "500x320", "-position", "0,30"});
    platform::WindowId window = windowOf(host);
    EXPECT_EQ(_x.windowName(window), " - lobby 7");
    // No x in the offset: the window keeps the left edge it was given.
    EXPECT_EQ(placeOf(window), "500x320+0+30");
}

TEST_F(LaunchSettingsTest, ScaleZoomsTheWindowAndResizeOptionsChangeNothing) {
    HostProcess& host =
        startHost({"-workdir", _game.path(), "-scale", "1.5", "-resize-window", "-retina-display"});
    platform::WindowId window = windowOf(host);
    EXPECT_EQ(placeOf(window), "600x450+60+80");
}

TEST_F(LaunchSettingsTest, RelativeSingleArgumentFindsTheGameButNotItsConfig) {
    // An argument not beginning with "/" does not name the configuration's folder: the
    // configuration comes from the program's folder (none there), so the default view name.
    HostProcess& host = newHost();
    std::string parent = _game.path().substr(0, _game.path().rfind('/'));
    std::string name = _game.path().substr(parent.size() + 1);
    ASSERT_TRUE(host.start({name}, parent));
    platform::WindowId window = windowOf(host);
    EXPECT_EQ(_x.windowName(window), " - simulator");
}

TEST_F(LaunchSettingsTest, RelativeWorkdirFindsTheGameAndItsConfig) {
    HostProcess& host = newHost();
    std::string parent = _game.path().substr(0, _game.path().rfind('/'));
    std::string name = _game.path().substr(parent.size() + 1);
    ASSERT_TRUE(host.start({"-workdir", name}, parent));
    platform::WindowId window = windowOf(host);
    EXPECT_EQ(_x.windowName(window), " - lobby 7");
    EXPECT_EQ(placeOf(window), "400x300+60+80");
}

TEST_F(LaunchSettingsTest, WithoutArgumentsTheGameAndConfigAreBesideTheProgram) {
    std::string program = _game.path() + "/tablehost";
    std::filesystem::copy_file(e2e::hostBinary(), program);
    HostProcess& host = newHost();
    host.setProgram(program);
    ASSERT_TRUE(host.start({}, _home.path()));
    platform::WindowId window = windowOf(host);
    EXPECT_EQ(_x.windowName(window), " - lobby 7");
    EXPECT_EQ(placeOf(window), "400x300+60+80");
}

struct RefusedNumberCase {
    const char* name;
    std::vector<std::string> options;
    const char* place;  // of the window: what config.json and the options taken give
    const char* logged;
};

void PrintTo(const RefusedNumberCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusedNumberTest : public LaunchSettingsTest,
                          public ::testing::WithParamInterface<RefusedNumberCase> {};

// A number no window can take is refused once, with a message; the game starts in a window of
// the place and size that config.json and the other options give it.
TEST_P(RefusedNumberTest, IsReportedAndTheWindowKeepsItsConfiguredPlace) {
    const RefusedNumberCase& c = GetParam();
    std::vector<std::string> args = {"-workdir", _game.path()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    HostProcess& host = startHost(args);
    platform::WindowId window = windowOf(host);
    EXPECT_EQ(placeOf(window), c.place);
    EXPECT_TRUE(host.running()) << host.console();
    const std::string console = host.console();
    const size_t at = console.find(c.logged);
    EXPECT_NE(at, std::string::npos) << console;
    EXPECT_EQ(console.find(c.logged, at + 1), std::string::npos) << "reported twice:\n" << console;
}

// Where config.json puts the window, and its size.
constexpr const char* kConfigured = "400x300+60+80";

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, RefusedNumberTest,
    ::testing::Values(
        RefusedNumberCase{
            "HugePosition", {"-position", "1e30,5"}, kConfigured, "window offset 1e+30, 5 ignored"},
        RefusedNumberCase{
            "NanPosition", {"-position", "nan,5"}, kConfigured, "window offset nan, 5 ignored"},
        RefusedNumberCase{"HugeScale", {"-scale", "1e30"}, kConfigured, "scale 1e+30 ignored"},
        RefusedNumberCase{"HugeResolution",
                          {"-resolution", "1e30x5"},
                          kConfigured,
                          "frame size 1e+30 x 5 ignored"},
        // Sides below a pixel: config.json's frame or a given one zoomed, in either order.
        RefusedNumberCase{
            "ScaleOfTheConfiguredFrame", {"-scale", "0.001"}, kConfigured, "scale 0.001 ignored"},
        RefusedNumberCase{"SubPixelFrame",
                          {"-resolution", "0.1x0.1"},
                          kConfigured,
                          "frame size 0.1 x 0.1 ignored"},
        RefusedNumberCase{"ScaleAfterAOnePixelFrame",
                          {"-resolution", "1x1", "-scale", "0.4"},
                          "1x1+60+80",
                          "scale 0.4 ignored"},
        RefusedNumberCase{"OnePixelFrameAfterTheScale",
                          {"-scale", "0.4", "-resolution", "1x1"},
                          "160x120+60+80",
                          "frame size 1 x 1 ignored"}),
    [](const ::testing::TestParamInfo<RefusedNumberCase>& info) { return info.param.name; });

// Under a window manager the offset places the outer frame, as Windows places a window's
// outer rectangle; an offset of 0 keeps that edge where the manager put it.
class UnderOpenboxTest : public LaunchSettingsTest {
protected:
    void SetUp() override {
        LaunchSettingsTest::SetUp();
        ASSERT_TRUE(_openbox.start(_xserver.display())) << "cannot start openbox";
    }

    // Starts a host with the options after -workdir; its frame once it stands where `placed`
    // accepts (the manager may move it a moment after it appears), else where it is.
    std::optional<XClient::Geometry> frameOf(
        const std::vector<std::string>& options,
        const std::function<bool(const XClient::Geometry&)>& placed) {
        std::vector<std::string> args = {"-workdir", _game.path()};
        args.insert(args.end(), options.begin(), options.end());
        _window = windowOf(startHost(args));
        std::optional<XClient::Geometry> frame;
        e2e::waitUntil(
            [&] {
                frame = _x.outerGeometry(_window);
                return frame && placed(*frame);
            },
            e2e::Seconds(10));
        return frame;
    }
    // The client area lies inside the manager's frame, below its title bar.
    void expectInsideFrame(const XClient::Geometry& frame) {
        std::optional<XClient::Geometry> client = _x.geometry(_window);
        ASSERT_TRUE(client);
        EXPECT_GT(client->y, frame.y);
        EXPECT_GE(client->x, frame.x);
        EXPECT_EQ(client->width, 400);
    }

    WindowManager _openbox{WindowManagerKind::Openbox};
    platform::WindowId _window = 0;
};

struct FramePlacementCase {
    const char* name;
    std::vector<std::string> options;
    int frameX;
    int frameY;
};

void PrintTo(const FramePlacementCase& c, std::ostream* os) {
    *os << c.name;
}

class FramePlacementTest : public UnderOpenboxTest,
                           public ::testing::WithParamInterface<FramePlacementCase> {};

TEST_P(FramePlacementTest, TheOffsetPutsTheFramesCornerThere) {
    const FramePlacementCase& c = GetParam();
    std::optional<XClient::Geometry> frame = frameOf(
        c.options, [&](const XClient::Geometry& g) { return g.x == c.frameX && g.y == c.frameY; });
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->x, c.frameX);
    EXPECT_EQ(frame->y, c.frameY);
    expectInsideFrame(*frame);
}

INSTANTIATE_TEST_SUITE_P(
    UnderOpenbox, FramePlacementTest,
    ::testing::Values(FramePlacementCase{"FromTheCommandLine", {"-position", "40,40"}, 40, 40},
                      FramePlacementCase{"FromConfigJson", {}, 60, 80}),
    [](const ::testing::TestParamInfo<FramePlacementCase>& info) { return info.param.name; });

TEST_F(UnderOpenboxTest, AZeroOffsetKeepsTheEdgeTheWindowManagerChose) {
    // Both 0: the manager's place, the same for the same window on an empty screen.
    std::optional<XClient::Geometry> chosen =
        frameOf({"-position", "0,0"}, [&](const XClient::Geometry& g) {
            std::optional<XClient::Geometry> client = _x.geometry(_window);
            return client && client->y > g.y;  // framed: the manager has placed it
        });
    ASSERT_TRUE(chosen);
    _hosts.clear();
    // Only the top given: the frame's left edge stays the manager's (read back as the frame's).
    std::optional<XClient::Geometry> frame =
        frameOf({"-position", "0,30"}, [&](const XClient::Geometry& g) { return g.y == 30; });
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->x, chosen->x);
    EXPECT_EQ(frame->y, 30);
    expectInsideFrame(*frame);
}

// A display number that no X server serves.
std::string deadDisplay() {
    for (int n = 4242;; ++n) {
        std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
        if (access(socket.c_str(), F_OK) != 0) {
            return ":" + std::to_string(n);
        }
    }
}

TEST_F(LaunchSettingsTest, NoDisplayMeansANonZeroExitWithAReason) {
    HostProcess& host = newHost();
    host.environment()["DISPLAY"] = deadDisplay();
    ASSERT_TRUE(host.start({_game.path()}));
    int status = host.waitExit();
    EXPECT_GT(exitCode(status), 0) << host.console();
    EXPECT_NE(host.console().find("cannot create the game window"), std::string::npos)
        << host.console();
    EXPECT_TRUE(host.lines().empty());
}

}  // namespace

// A room process runs the game of its main process, which hands the game folder, the writable
// path and the number of the room's secret descriptor over in the environment; the room's
// scripts see none of them.
TEST_F(LaunchSettingsTest, ARoomTakesItsGameAndWritablePathFromItsEnvironment) {
    e2e::TempDir writable;
    writable.write("probe.lua", "return 'found in the writable path'");
    _game.writeScript(e2e::kMainScript,
                      "out('main', tostring(os.getenv('TABLEHOST_ROOM_PROJECT_DIR')), "
                      "tostring(os.getenv('TABLEHOST_ROOM_WRITABLE_PATH')), "
                      "tostring(os.getenv('TABLEHOST_ROOM_SECRET_FD')), require('probe'))");
    HostProcess& host = newHost();
    host.environment()["TABLEHOST_ROOM_PROJECT_DIR"] = _game.path();
    host.environment()["TABLEHOST_ROOM_WRITABLE_PATH"] = writable.path() + "/";
    host.environment()["TABLEHOST_ROOM_SECRET_FD"] = "3";
    // The room's token stands where a game folder could: the inherited folder wins.
    ASSERT_TRUE(host.start({"ip:127.0.0.1,port:1,flag:0,roomId:3,uId:4"}, "/"));
    EXPECT_TRUE(host.waitForLine("main nil nil nil found in the writable path")) << host.console();
    EXPECT_EQ(_x.windowName(_x.waitForGameWindow(host.pid())), " - lobby 7");
}
