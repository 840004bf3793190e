#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "base/CCApplication.h"
#include "base/CCDirector.h"
#include "base/CCGLViewImpl.h"
#include "base/CCScheduler.h"

using cocos2d::Application;
using cocos2d::Director;
using cocos2d::LanguageType;

namespace {

// Records the hooks it is called with; ends the loop after framesToRun frames.
class RecordingApp : public Application {
public:
    bool onLaunch() override {
        calls.push_back("onLaunch");
        if (!launchResult) {
            return false;
        }
        // Registered under this as the key, which the destructor uses to take the callback out
        // again.
        Director::getInstance()->getScheduler()->schedulePerFrame(
            [this](float) {
                // Equality makes end() run just once, in the frame that reaches the limit.
                if (++frames == framesToRun) {
                    Director::getInstance()->end();
                }
            },
            this, 0, false);
        return true;
    }
    void configureGLContext() override { calls.push_back("configureGLContext"); }
    // The scheduler belongs to the Director and outlives the app; a callback left in it would use
    // a destroyed object. This also runs after a refused launch, when nothing was scheduled.
    ~RecordingApp() override { Director::getInstance()->getScheduler()->unscheduleUpdate(this); }

    bool launchResult = true;
    int framesToRun = 3;
    int frames = 0;
    std::vector<std::string> calls;
};

// Binary mode and stream iterators keep zero bytes and line ends as they are. A file that cannot
// be opened reads as an empty string.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Waits until the file exists and is non-empty, at most five seconds.
bool waitForFile(const std::string& path) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && st.st_size > 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Runs body in a child process without a display; returns the child's exit status.
int inChildWithoutDisplay(const std::function<int()>& body) {
    // The child changes its own copy of the environment, so later tests still see the display
    // variables.
    pid_t pid = fork();
    if (pid == 0) {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        // _exit skips exit handlers and static destructors, and does not write out stdio buffers
        // copied from the parent a second time.
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal gives -1, so a crash cannot pass for the 0 that the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(ApplicationTest, ConstructionMakesTheInstance) {
    EXPECT_EQ(Application::getInstance(), nullptr);
    {
        RecordingApp app;
        EXPECT_EQ(Application::getInstance(), &app);
        EXPECT_EQ(app.getTargetPlatform(), Application::Platform::OS_LINUX);
    }
    EXPECT_EQ(Application::getInstance(), nullptr);
}

TEST(ApplicationTest, RefusedLaunchReturnsWithoutAFrame) {
    RecordingApp app;
    app.launchResult = false;
    // Frames of earlier tests are counted in the same Director, so the number need not start at 0.
    unsigned framesBefore = Director::getInstance()->getTotalFrames();
    EXPECT_EQ(app.run(), 1);
    EXPECT_EQ(app.calls, (std::vector<std::string>{"configureGLContext", "onLaunch"}));
    EXPECT_EQ(Director::getInstance()->getTotalFrames(), framesBefore);
}

TEST(ApplicationTest, RunsFramesUntilDirectorEnd) {
    RecordingApp app;
    // Five milliseconds a frame keeps the three-frame run short; the next line shows that the
    // interval reaches the Director.
    app.setAnimationInterval(0.005f);
    EXPECT_FLOAT_EQ(Director::getInstance()->getAnimationInterval(), 0.005f);
    EXPECT_EQ(app.run(), 0);
    EXPECT_EQ(app.frames, 3);
    EXPECT_EQ(app.calls, (std::vector<std::string>{"configureGLContext", "onLaunch"}));
    EXPECT_FALSE(Director::getInstance()->isEnding());  // a later run starts afresh
}

// A null lcAll or lang means that the variable is unset, not empty. The name becomes part of the
// test's name, so it may hold just letters, digits and underscores.
struct LanguageCase {
    const char* name;
    const char* lcAll;
    const char* lang;
    LanguageType language;
    const char* code;
};

void PrintTo(const LanguageCase& c, std::ostream* os) {
    *os << c.name;
}

class ApplicationLanguageTest : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(ApplicationLanguageTest, FollowsTheLocale) {
    const LanguageCase& param = GetParam();
    // POSIX ranks LC_MESSAGES between LC_ALL and LANG, so an inherited value could decide the
    // cases that set LANG alone.
    unsetenv("LC_MESSAGES");
    param.lcAll ? setenv("LC_ALL", param.lcAll, 1) : unsetenv("LC_ALL");
    param.lang ? setenv("LANG", param.lang, 1) : unsetenv("LANG");
    RecordingApp app;
    EXPECT_EQ(app.getCurrentLanguage(), param.language);
    EXPECT_STREQ(app.getCurrentLanguageCode(), param.code);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ApplicationLanguageTest,
    ::testing::Values(
        LanguageCase{"Lang", nullptr, "zh_CN.UTF-8", LanguageType::CHINESE, "zh"},
        LanguageCase{"LcAllFirst", "de_DE@euro", "zh_CN.UTF-8", LanguageType::GERMAN, "de"},
        LanguageCase{"PosixLocale", nullptr, "C", LanguageType::ENGLISH, "en"},
        LanguageCase{"NoLocale", nullptr, nullptr, LanguageType::ENGLISH, "en"},
        LanguageCase{"NoTerritory", nullptr, "ja_JP", LanguageType::JAPANESE, "ja"},
        LanguageCase{"Norwegian", nullptr, "nb_NO.UTF-8", LanguageType::NORWEGIAN, "nb"}),
    [](const ::testing::TestParamInfo<LanguageCase>& info) { return info.param.name; });

// Gives each test an empty home directory and an empty directory for programs and source files.
// With XDG_CONFIG_HOME unset, the user directories are looked up below HOME, so the real user's
// settings and pictures stay out of play.
class ApplicationDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("HOME", _home.path().c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
    }

    // Puts an xdg-open on PATH that writes its argument count and arguments to a file.
    std::string installFakeXdgOpen() {
        std::string record = _bin / "record";
        // The script writes to a temporary name and then renames it, so a waiting test sees either
        // no record or a whole one. The count on the first line shows whether the URL was split.
        std::string script = _bin.write(
            "xdg-open", "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > \"" +
                            record + ".tmp\" && mv \"" + record + ".tmp\" \"" + record + "\"\n");
        chmod(script.c_str(), 0755);
        setenv("PATH", (_bin.path() + ":/usr/bin:/bin").c_str(), 1);
        return record;
    }

    TempDir _home;
    TempDir _bin;
    RecordingApp _app;
};

TEST_F(ApplicationDesktopTest, OpenUrlPassesTheUrlAsOneArgumentWithoutAShell) {
    std::string record = installFakeXdgOpen();
    std::string marker = _home / "pwned";
    // A shell would split this at the space and the ampersand, run touch after the semicolon and
    // expand $(id). A record of one unchanged argument and no marker file show that none of this
    // happened.
    std::string url = "http://127.0.0.1/a b?x=1&y=2;touch " + marker + " $(id)";
    EXPECT_TRUE(_app.openURL(url));
    ASSERT_TRUE(waitForFile(record));
    EXPECT_EQ(readAll(record), "1\n" + url + "\n");
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(ApplicationDesktopTest, OpenUrlRefusesEmptyAndOptionLikeUrls) {
    std::string record = installFakeXdgOpen();
    EXPECT_FALSE(_app.openURL(""));
    EXPECT_FALSE(_app.openURL("--version"));
    // A program started by mistake would write its record a little later, so its absence means
    // something only after a pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(std::filesystem::exists(record));
}

TEST_F(ApplicationDesktopTest, OpenUrlWithoutXdgOpenIsFalse) {
    // With the empty directory as the whole PATH, an xdg-open installed on the machine is not
    // found either.
    setenv("PATH", _bin.path().c_str(), 1);
    EXPECT_FALSE(_app.openURL("http://127.0.0.1/"));
}

TEST_F(ApplicationDesktopTest, SaveToAlbumCopiesIntoTheXdgPicturesDirectory) {
    // A folder name other than the default shows that the file is read, that the right key is
    // picked and that $HOME is expanded.
    _home.write(
        ".config/user-dirs.dirs",
        "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    EXPECT_EQ(Application::getPicturesDirectory(), _home / "Bilder");
    // The explicit length of 10 keeps the two zero bytes, at which the literal would otherwise
    // end. With the filler the image has 100010 bytes.
    std::string image(std::string("\x89PNG\r\n\x1a\n\0\0", 10) + std::string(100000, 'p'));
    std::string source = _bin.write("shot.png", image);
    EXPECT_TRUE(_app.saveToAlbum(source));
    EXPECT_EQ(readAll(_home / "Bilder/shot.png"), image);
    // A second save keeps the first copy.
    EXPECT_TRUE(_app.saveToAlbum(source));
    // The number goes before the extension, so the copy still counts as a PNG by its name.
    EXPECT_EQ(readAll(_home / "Bilder/shot-1.png"), image);
    EXPECT_EQ(readAll(_home / "Bilder/shot.png"), image);
}

TEST_F(ApplicationDesktopTest, PicturesDirectoryDefaultsToHomePictures) {
    EXPECT_EQ(Application::getPicturesDirectory(), _home / "Pictures");
    // The home has no Pictures directory yet, so the save has to make it.
    std::string source = _bin.write("a.jpg", "jpeg");
    EXPECT_TRUE(_app.saveToAlbum(source));
    EXPECT_EQ(readAll(_home / "Pictures/a.jpg"), "jpeg");
}

TEST_F(ApplicationDesktopTest, SaveToAlbumFailsForMissingFilesAndFailedCopies) {
    EXPECT_FALSE(_app.saveToAlbum(""));
    EXPECT_FALSE(_app.saveToAlbum(_bin / "missing.png"));
    EXPECT_FALSE(_app.saveToAlbum(_bin.path()));  // a directory is no image file
    // A file where the pictures directory should be: nothing can be copied there.
    _home.write("Pictures", "not a directory");
    EXPECT_FALSE(_app.saveToAlbum(_bin.write("b.png", "png")));
}

TEST(ApplicationNoDisplayTest, ClipboardAndWindowNeedADisplay) {
    // The body returns 1 if the call succeeds, so 0 stands for a clean refusal without a display.
    EXPECT_EQ(inChildWithoutDisplay([] {
                  RecordingApp app;
                  return app.copyToClipboard("text") ? 1 : 0;
              }),
              0);
    EXPECT_EQ(inChildWithoutDisplay([] {
                  auto* view =
                      cocos2d::GLViewImpl::createWithRect("t", cocos2d::Rect(0, 0, 64, 64));
                  return view ? 1 : 0;
              }),
              0);
}
