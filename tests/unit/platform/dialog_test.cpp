// GoogleTest comes before Xlib, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>

#include "TempDir.h"
#include "XTestDisplay.h"
#include "platform/FileChooser.h"
#include "platform/MessageBox.h"
#include "platform/ProcessSpawn.h"
#include "platform/WindowClose.h"
#include "platform/WindowEnumeration.h"

namespace {

using namespace std::chrono_literals;

// Dialog programs start slowly on a loaded machine; every wait is still bounded.
constexpr auto kDialogAppears = 30s;
// Applies to each wait separately: a test that closes a window and then waits for the process may
// spend this time twice.
constexpr auto kDialogEnds = 20s;

// The name reaches the shell as $0 and is therefore not parsed as shell text. A shell that cannot
// start, does not end in 10 s or exits with another code than 0 counts as "not found".
bool onPath(const char* program) {
    std::optional<platform::SpawnedProcess> which =
        platform::spawnProcess("/bin/sh", {"sh", "-c", "command -v \"$0\" >/dev/null", program});
    return which && which->process.waitForExit(10s) && which->process.exitCode() == 0;
}

// Runs xdotool with `arguments`, bounded.
bool xdotool(const std::vector<std::string>& arguments) {
    // The first entry is argv[0], the program's own name; the real arguments follow it.
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    platform::SpawnOptions options;
    options.searchPath = true;
    std::optional<platform::SpawnedProcess> tool = platform::spawnProcess("xdotool", argv, options);
    if (!tool) {
        return false;
    }
    if (!tool->process.waitForExit(10s)) {
        tool->process.terminate();
        return false;
    }
    // True means that xdotool ended in time. Its exit code is not looked at, so whether the input
    // had an effect shows only in the checks that follow.
    return true;
}

// Gives the window id in a form xdotool accepts as an argument, for example "0xff" for 255.
std::string hex(Window window) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", window);
    return text;
}

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_DISPLAY(_x);
        for (const char* program : {"xmessage", "zenity", "xdotool"}) {
            if (!onPath(program)) {
                // Leaves SetUp at the first program that is absent, and GoogleTest then does not
                // run the test body.
                GTEST_SKIP() << program << " is not installed (scripts/install-deps installs it)";
            }
        }
    }

    // Waits for the first viewable window that `find` yields; 0 when none came in time.
    Window waitForWindow(const std::function<std::vector<Window>()>& find) {
        Window found = 0;
        // find is called again on each try because the window may not exist yet at first. A window
        // can also exist before it is shown, so those not yet viewable are passed over.
        waitUntil(kDialogAppears, [&] {
            for (Window window : find()) {
                if (platform::isWindowViewable(_x.get(), window)) {
                    found = window;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    // Finds windows by the process that owns them, for the chooser, whose title the tests do not
    // set. There may be several; waitForWindow() takes the first viewable one.
    std::vector<Window> windowsOfProcess(pid_t pid) {
        std::vector<Window> found;
        for (platform::WindowId window : platform::topLevelWindows(_x.get())) {
            if (platform::windowProcessId(_x.get(), window) == pid) {
                found.push_back(window);
            }
        }
        return found;
    }

    XTestDisplay _x;
};

TEST_F(DialogTest, MessageBoxOkButtonEndsItWithOk) {
    // The process id keeps the title apart from those of other test runs on the same display, as
    // the window is found by its title.
    std::string title = "tablehost test " + std::to_string(getpid()) + " ok";
    // Text that would be options on a command line is only text here.
    std::optional<platform::ProcessHandle> box =
        platform::startMessageBox(title, "-display nowhere\n-geometry 1x1");
    ASSERT_TRUE(box);
    Window window = waitForWindow([&] { return windowsNamed(_x.get(), title); });
    if (window == 0) {
        // Ends the dialog before failing, so that it does not stay open on the display.
        box->terminate();
        FAIL() << "the message box did not appear";
    }
    EXPECT_TRUE(xdotool({"key", "--window", hex(window), "Return"}));
    // The result is fetched only after this bounded wait, and a box that is still open is
    // terminated first, so the test does not hang on it.
    bool ended = box->waitForExit(kDialogEnds);
    if (!ended) {
        box->terminate();
    }
    ASSERT_TRUE(ended);
    EXPECT_EQ(platform::waitForMessageBox(*box), platform::MessageBoxResult::Ok);
}

// A window closed by request and a process that was killed must both give Closed, so callers
// cannot take either for the user's consent.
TEST_F(DialogTest, MessageBoxClosedByCloseRequestOrKilledIsNotOk) {
    std::string title = "tablehost test " + std::to_string(getpid()) + " close";
    std::optional<platform::ProcessHandle> box = platform::startMessageBox(title, "close me");
    ASSERT_TRUE(box);
    Window window = waitForWindow([&] { return windowsNamed(_x.get(), title); });
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(platform::closeWindowAndWait(_x.get(), window, kDialogEnds));
    if (!box->waitForExit(kDialogEnds)) {
        box->terminate();
    }
    EXPECT_EQ(platform::waitForMessageBox(*box), platform::MessageBoxResult::Closed);

    std::optional<platform::ProcessHandle> killed = platform::startMessageBox(title, "kill me");
    ASSERT_TRUE(killed);
    // Comes right after the start, without waiting for the window, so the box may end before it is
    // even shown.
    killed->terminate();
    EXPECT_EQ(platform::waitForMessageBox(*killed), platform::MessageBoxResult::Closed);
}

// Failed must stay distinct from Closed: here no dialog could be shown at all, instead of one that
// ended without OK.
TEST_F(DialogTest, MessageBoxWithoutADisplayFails) {
    EXPECT_EQ(platform::showMessageBox("t", "x", ":4095"), platform::MessageBoxResult::Failed);
}

class FileChooserTest : public DialogTest {
protected:
    void SetUp() override {
        // A skip in the base SetUp returns only from that function, so the lines below still run
        // before the test body is left out.
        DialogTest::SetUp();
        // zenity keeps its settings in memory: the test machine has no session bus for dconf.
        setenv("GSETTINGS_BACKEND", "memory", 0);
        ASSERT_FALSE(_tmp.path().empty());
        _folder = _tmp.path();
        // The space in the name checks that the path survives both the typing and the way back as
        // one piece.
        _picture = _folder + "/my picture.png";
        std::ofstream(_picture) << "not really a picture";
    }
    // The chooser's window, or 0 after terminating the chooser when it did not appear.
    Window chooserWindow(platform::SpawnedProcess& chooser) {
        pid_t pid = chooser.process.pid();
        Window window = waitForWindow([&] { return windowsOfProcess(pid); });
        if (window == 0) {
            chooser.process.terminate();
        }
        return window;
    }

    TempDir _tmp{"th-chooser"};
    std::string _folder;
    std::string _picture;
};

TEST_F(FileChooserTest, ChosenFileComesBackAsItsPath) {
    std::optional<platform::SpawnedProcess> chooser = platform::startImageFileChooser();
    ASSERT_TRUE(chooser);
    Window window = chooserWindow(*chooser);
    ASSERT_NE(window, 0u) << "the file chooser did not appear";
    // Type the path into the chooser's location field and confirm it.
    EXPECT_TRUE(xdotool({"windowfocus", hex(window)}));
    EXPECT_TRUE(xdotool({"key", "--clearmodifiers", "ctrl+l"}));
    // Gives the location field time to open, as keys typed too early would land elsewhere; the
    // second pause lets the chooser take in the text before Return.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(xdotool({"type", "--delay", "10", _picture}));
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(xdotool({"key", "Return"}));
    // A chooser that is still open is terminated, so that fetching the result does not wait for
    // it; the comparison with the path then fails.
    if (!chooser->process.waitForExit(kDialogEnds)) {
        chooser->process.terminate();
    }
    EXPECT_EQ(platform::waitForFileChooser(*chooser), _picture);
}

// Closing the window stands for cancelling. The caller gets an empty string, which cannot be
// confused with a chosen path.
TEST_F(FileChooserTest, CancelledChooserGivesAnEmptyPath) {
    std::optional<platform::SpawnedProcess> chooser = platform::startImageFileChooser();
    ASSERT_TRUE(chooser);
    Window window = chooserWindow(*chooser);
    ASSERT_NE(window, 0u) << "the file chooser did not appear";
    EXPECT_TRUE(platform::closeWindowAndWait(_x.get(), window, kDialogEnds));
    if (!chooser->process.waitForExit(kDialogEnds)) {
        chooser->process.terminate();
    }
    EXPECT_EQ(platform::waitForFileChooser(*chooser), "");
}

}  // namespace
