// The sample game that scripts/run starts: it runs on the real host, finds every script module,
// opens its lobby's two rooms, and ends with them when its window is closed.
#include <unistd.h>

#include "E2eTest.h"

using e2e::HostProcess;
using e2e::HostTest;
using e2e::Seconds;
using e2e::waitUntil;
using e2e::XClient;

namespace {

class SampleGameTest : public HostTest {
protected:
    // The rooms, too, wherever they went.
    void TearDown() override {
        _hosts.clear();
        EXPECT_TRUE(e2e::killProcessesWithHome(_home.path()));
    }
};

TEST_F(SampleGameTest, ShowsWhatTheHostOffersAndEndsWhenClosed) {
    HostProcess& host = startHost({TABLEHOST_SAMPLE_GAME});
    ASSERT_TRUE(waitUntil([&] { return host.console().find("sample: ready") != std::string::npos; },
                          Seconds(20)))
        << host.console();
    std::string console = host.console();
    for (const char* line : {"sample: version code 34, allowed game windows 3",
                             "sample: game windows on this display: 1, own mark 66666",
                             "sample: cjson round trip: {\"seats\":[1,2,3]}",
                             "sample: hand 2: QhQd", "sample: screen kept on: true, JIT off: false",
                             "sample: unpacked: true, hello from the archive"}) {
        EXPECT_NE(console.find(line), std::string::npos) << line << "\n" << console;
    }
    EXPECT_EQ(console.find("missing"), std::string::npos) << console;
    EXPECT_EQ(console.find("LUA ERROR"), std::string::npos) << console;

    // The lobby: two rooms answer its greeting through the link and the shared cache.
    ASSERT_TRUE(
        waitUntil([&] { return host.console().find("sample: lobby: ready") != std::string::npos; },
                  Seconds(30)))
        << host.console();
    console = host.console();
    for (const char* line :
         {"sample: lobby: opening room 101: true", "sample: lobby: opening room 102: true",
          "sample: room 101: connected to the lobby, stakes 1/2",
          "sample: lobby: room uId 1 answered: room 101 seats sample-player after 'welcome to "
          "table 101'",
          "sample: lobby: room uId 2 answered: room 102 seats sample-player after 'welcome to "
          "table 102'",
          "sample: lobby: cache table.101 = seated:1/2",
          "sample: lobby: cache table.102 = seated:5/10",
          "sample: lobby: room 102 open: true, game windows: 3",
          "sample: lobby: flashed room 102: true"}) {
        EXPECT_NE(console.find(line), std::string::npos) << line << "\n" << console;
    }
    EXPECT_EQ(e2e::processesWithHome(_home.path()).size(), 3u);

    // Multi-window mode: the close request goes to the sample's close script, which closes
    // the rooms and ends.
    platform::WindowId window = _x.waitForGameWindow(host.pid());
    ASSERT_NE(window, 0ul);
    ASSERT_TRUE(_x.requestClose(window));
    // The rooms end before the host does (which would take its process group with it).
    EXPECT_TRUE(
        waitUntil([&] { return e2e::processesWithHome(_home.path()).size() <= 1; }, Seconds(10)));
    EXPECT_EQ(e2e::exitCode(host.waitExit()), 0) << host.console();
    EXPECT_NE(host.console().find("sample: lobby: rooms closed"), std::string::npos);
    EXPECT_NE(host.console().find("sample: the window is closing"), std::string::npos);
}

// What the README offers a newcomer: a file dropped with tablehost-send is shown and opens the
// sample's image picker; the About command opens the About box.
TEST_F(SampleGameTest, ADroppedFileOpensThePictureChooserAndCommand32778TheAboutBox) {
    if (access("/usr/bin/zenity", X_OK) != 0) {
        GTEST_SKIP() << "zenity is missing (scripts/install-deps installs it)";
    }
    HostProcess& host = newHost();
    // zenity keeps its settings in memory: the test machine has no session bus for dconf.
    host.environment()["GSETTINGS_BACKEND"] = "memory";
    ASSERT_TRUE(host.start({"-workdir", TABLEHOST_SAMPLE_GAME}));
    // Once the lobby has its rooms, so that the open chooser holds no room's hello.
    ASSERT_TRUE(
        waitUntil([&] { return host.console().find("sample: lobby: ready") != std::string::npos; },
                  Seconds(30)))
        << host.console();
    platform::WindowId window = _x.waitForGameWindow(host.pid());
    ASSERT_NE(window, 0ul);
    const auto send = [&](const std::vector<std::string>& what) {
        std::vector<std::string> argv = {e2e::sendTool(), "--display", _xserver.display(),
                                         "--window", std::to_string(window)};
        argv.insert(argv.end(), what.begin(), what.end());
        return e2e::runTool(argv);
    };

    const std::string dropped = _home.write("hand history.txt", "AsKs");
    ASSERT_EQ(send({"--drop", dropped}), 0);
    ASSERT_TRUE(waitUntil(
        [&] {
            return host.console().find("sample: APP.EVENT.DROP: " + dropped) != std::string::npos;
        },
        Seconds(20)))
        << host.console();
    platform::WindowId chooser = _x.waitForWindowOfProgram("zenity", Seconds(30));
    ASSERT_NE(chooser, 0ul) << "the chooser did not appear\n" << host.console();
    ASSERT_TRUE(_x.requestClose(chooser));
    EXPECT_TRUE(waitUntil(
        [&] { return host.console().find("sample: picture: (none chosen)") != std::string::npos; },
        Seconds(30)))
        << host.console();

    ASSERT_EQ(send({"--command", "32778"}), 0);
    platform::WindowId about = _x.waitForWindowNamed("About Simulator", Seconds(20));
    EXPECT_NE(about, 0ul) << host.console();
    EXPECT_EQ(host.console().find("sample: APP.EVENT:"), std::string::npos) << "no menu item";
}

// As scripts/run starts it: the sample's folder with -workdir, so that options apply.
TEST_F(SampleGameTest, OptionsApplyWhenTheFolderIsGivenWithWorkdir) {
    HostProcess& host = startHost({"-workdir", TABLEHOST_SAMPLE_GAME, "-scale", "0.5"});
    ASSERT_TRUE(waitUntil([&] { return host.console().find("sample: ready") != std::string::npos; },
                          Seconds(20)))
        << host.console();
    platform::WindowId window = _x.waitForGameWindow(host.pid());
    ASSERT_NE(window, 0ul) << host.console();
    std::optional<XClient::Geometry> geometry = _x.geometry(window);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->width, 480);  // config.json's 960 x 640, zoomed by 0.5
    EXPECT_EQ(geometry->height, 320);
    EXPECT_EQ(host.console().find("LUA ERROR"), std::string::npos) << host.console();
}

}  // namespace
