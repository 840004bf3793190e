// The sample game that scripts/run starts: it runs on the real host, finds every script module
// and ends when its window is closed.
#include "E2eTest.h"

using e2e::HostProcess;
using e2e::HostTest;
using e2e::Seconds;
using e2e::waitUntil;
using e2e::XClient;

namespace {

class SampleGameTest : public HostTest {};

TEST_F(SampleGameTest, ShowsWhatTheHostOffersAndEndsWhenClosed) {
    HostProcess& host = startHost({TABLEHOST_SAMPLE_GAME});
    ASSERT_TRUE(waitUntil([&] { return host.console().find("sample: ready") != std::string::npos; },
                          Seconds(20)))
        << host.console();
    std::string console = host.console();
    for (const char* line : {"sample: version code 34, allowed game windows 2",
                             "sample: game windows on this display: 1, own mark 66666",
                             "sample: cjson round trip: {\"seats\":[1,2,3]}",
                             "sample: hand 2: QhQd", "sample: screen kept on: true, JIT off: false",
                             "sample: unpacked: true, hello from the archive"}) {
        EXPECT_NE(console.find(line), std::string::npos) << line << "\n" << console;
    }
    EXPECT_EQ(console.find("missing"), std::string::npos) << console;
    EXPECT_EQ(console.find("LUA ERROR"), std::string::npos) << console;

    // Multi-window mode: the close request goes to the sample's close script, which ends.
    platform::WindowId window = x.waitForGameWindow(host.pid());
    ASSERT_NE(window, 0ul);
    ASSERT_TRUE(x.requestClose(window));
    EXPECT_EQ(e2e::exitCode(host.waitExit()), 0) << host.console();
    EXPECT_NE(host.console().find("sample: the window is closing"), std::string::npos);
}

// As scripts/run starts it: the sample's folder with -workdir, so that options apply.
TEST_F(SampleGameTest, OptionsApplyWhenTheFolderIsGivenWithWorkdir) {
    HostProcess& host = startHost({"-workdir", TABLEHOST_SAMPLE_GAME, "-scale", "0.5"});
    ASSERT_TRUE(waitUntil([&] { return host.console().find("sample: ready") != std::string::npos; },
                          Seconds(20)))
        << host.console();
    platform::WindowId window = x.waitForGameWindow(host.pid());
    ASSERT_NE(window, 0ul) << host.console();
    std::optional<XClient::Geometry> geometry = x.geometry(window);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->width, 480);  // config.json's 960 x 640, zoomed by 0.5
    EXPECT_EQ(geometry->height, 320);
    EXPECT_EQ(host.console().find("LUA ERROR"), std::string::npos) << host.console();
}

}  // namespace
