// LuaExtand:selectPhone in the real host: the image-file chooser (zenity) holds the game's
// script until the player picks a file or cancels. Driven with xdotool on the test's own X
// server.
#include <unistd.h>

#include "E2eTest.h"

using e2e::HostProcess;
using e2e::HostTest;
using e2e::Seconds;

namespace {

class ImagePickerTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        for (const char* program : {"/usr/bin/zenity", "/usr/bin/xdotool"}) {
            if (access(program, X_OK) != 0) {
                GTEST_SKIP() << program << " is missing (scripts/install-deps installs it)";
            }
        }
        _game.writeScript(e2e::kMainScript,
                          "out('choosing') local path = LuaExtand:selectPhone() "
                          "out('chosen [' .. path .. ']')");
        HostProcess& started = newHost();
        // zenity keeps its settings in memory: the test machine has no session bus for dconf.
        started.environment()["GSETTINGS_BACKEND"] = "memory";
        ASSERT_TRUE(started.start({"-workdir", _game.path()}));
        _host = &started;
        ASSERT_TRUE(_host->waitForLine("choosing")) << _host->console();
        _chooser = _x.waitForWindowOfProgram("zenity", Seconds(30));
        ASSERT_NE(_chooser, 0ul) << "the chooser did not appear\n" << _host->console();
    }

    int xdotool(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv = {"/usr/bin/xdotool"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        // xdotool reads the typed text in the character set of its locale.
        return e2e::runTool(argv, {{"DISPLAY", _xserver.display()}, {"LC_ALL", "C.UTF-8"}});
    }

    void pause() { usleep(300 * 1000); }

    HostProcess* _host = nullptr;
    platform::WindowId _chooser = 0;
};

TEST_F(ImagePickerTest, PickedPathComesBackInUtf8) {
    const std::string picture = _home.write("Bilder-é/фото 1.png", "not really a picture");
    // The script waits inside selectPhone while the chooser is open.
    EXPECT_EQ(e2e::countOf(_host->lines(), "chosen []"), 0);
    EXPECT_EQ(_host->lines().size(), 1u);

    EXPECT_EQ(xdotool({"windowfocus", std::to_string(_chooser)}), 0);
    EXPECT_EQ(xdotool({"key", "--clearmodifiers", "ctrl+l"}), 0);
    pause();
    // Slowly: xdotool lends a spare key code to each letter outside the keyboard map, and a
    // chooser still reading the previous letter would read the next one in its place.
    EXPECT_EQ(xdotool({"type", "--delay", "100", picture}), 0);
    pause();
    EXPECT_EQ(xdotool({"key", "Return"}), 0);
    EXPECT_TRUE(_host->waitForLine("chosen [" + picture + "]", Seconds(30)))
        << e2e::readFile(_host->outPath()) << _host->console();
}

TEST_F(ImagePickerTest, CancelledChooserGivesAnEmptyText) {
    ASSERT_TRUE(_x.requestClose(_chooser));
    EXPECT_TRUE(_host->waitForLine("chosen []", Seconds(30)))
        << e2e::readFile(_host->outPath()) << _host->console();
}

}  // namespace
