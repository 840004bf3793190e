// What other programs send to the real host's window: debug-log lines and menu commands through
// tablehost-send, dropped files through the inbox and through a real XDND drop.
#include "E2eTest.h"
#include "XdndSource.h"
#include "platform/WindowInbox.h"

using e2e::HostProcess;
using e2e::HostTest;
using e2e::readFile;
using e2e::runTool;
using e2e::Seconds;
using e2e::waitUntil;

namespace {

// Drives a running host through its window from outside and reads the effect from the debug log or
// from the lines its script prints. The script repeats each menu or drop event it receives, so
// console lines show what reached the scripts, while log records show up in the log file. Messages
// are handled asynchronously: the tests poll for results, and to prove that something did not
// happen they send a later message and wait for its effect first. A host must be started before
// anything can be sent.
class WindowMessagesTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        // The listeners are registered before "main" is printed, so a test that has seen "main"
        // can send events without losing them. An event shows as its name, a space and its data,
        // such as "APP.EVENT.DROP /tmp/still.txt".
        _game.writeScript(e2e::kMainScript,
                          "local dispatcher = cc.Director:getInstance():getEventDispatcher() "
                          "for _, name in ipairs({'APP.EVENT', 'APP.EVENT.DROP'}) do "
                          "dispatcher:addEventListenerWithFixedPriority("
                          "cc.EventListenerCustom:create(name, function(event) "
                          "out(event:getEventName(), event:getDataString()) end), 1) end "
                          "out('main')");
    }

    // Starts the host with a debug log and waits until its main script has run.
    void startWithDebugLog(const std::string& logName) {
        _host = &startHost({"-workdir", _game.path(), "-write-debug-log", logName});
        ASSERT_TRUE(_host->waitForLine("main")) << _host->console();
        _window = _x.waitForGameWindow(_host->pid());
        ASSERT_NE(_window, 0ul);
    }

    // Returns the tool's exit code. The host is addressed by its pid, so this also works in a test
    // that never looked up the window.
    int send(const std::vector<std::string>& what) {
        std::vector<std::string> argv = {e2e::sendTool(), "--display", _xserver.display(), "--pid",
                                         std::to_string(_host->pid())};
        argv.insert(argv.end(), what.begin(), what.end());
        return runTool(argv);
    }

    // The host writes the log in its own time, so the file is read again until the text appears or
    // 20 seconds have passed.
    bool logHolds(const std::string& path, const std::string& text) {
        return waitUntil([&] { return readFile(path).find(text) != std::string::npos; },
                         Seconds(20));
    }

    // Set by startWithDebugLog() or by the test itself; send() dereferences it unchecked.
    HostProcess* _host = nullptr;
    // Stays 0 when a test starts the host without startWithDebugLog().
    platform::WindowId _window = 0;
};

TEST_F(WindowMessagesTest, DebugLogLinesAreWrittenAndFlushedCappedPerMessage) {
    std::string log = _home.path() + "/debug.log";
    e2e::writeFile(log, "from an earlier run\n");
    startWithDebugLog(log);
    ASSERT_EQ(send({"--log", "first line"}), 0);
    ASSERT_EQ(send({"--log", "second line"}), 0);
    // The host is still running: the lines are in the file because they were flushed.
    EXPECT_TRUE(logHolds(log, "first line\nsecond line\n")) << readFile(log);
    EXPECT_EQ(readFile(log).find("earlier"), std::string::npos) << "the log starts anew";
    ASSERT_EQ(send({"--log", std::string(70000, 'x')}), 0);
    // Of the 70000 characters 65536 remain. The line before and the newline after are part of the
    // search, so a longer or shorter run would not match.
    EXPECT_TRUE(logHolds(log, "second line\n" + std::string(64 * 1024, 'x') + "\n"));
    EXPECT_TRUE(_host->running());
}

TEST_F(WindowMessagesTest, TextEndsAtItsFirstZeroByteAndOtherRecordKindsAreOnlyPassedOn) {
    std::string log = _home.path() + "/debug.log";
    startWithDebugLog(log);
    // The explicit length of 7 keeps the zero byte and "def" in the string; without it the string
    // would end at "abc" before it was sent.
    ASSERT_TRUE(platform::sendDebugLogText(_x.display(), _window, std::string("abc\0def", 7)));
    const char unknown[] = "not a debug-log line";
    ASSERT_TRUE(platform::sendInboxRecord(
        _x.display(), _window, static_cast<platform::InboxKind>(7), unknown, sizeof unknown - 1));
    // Serves as a marker: once it is in the log, the two records before it have been handled, and
    // the exact comparison below shows that neither "def" nor the unknown record left anything
    // there.
    ASSERT_EQ(send({"--log", "after"}), 0);
    ASSERT_TRUE(logHolds(log, "after\n"));
    EXPECT_EQ(readFile(log), "abc\nafter\n");
    // Dropped files are still taken afterwards.
    ASSERT_EQ(send({"--drop", "/tmp/still.txt"}), 0);
    EXPECT_TRUE(_host->waitForLine("APP.EVENT.DROP /tmp/still.txt")) << _host->console();
}

TEST_F(WindowMessagesTest, WithoutADebugLogLinesAreDroppedAndTheHostGoesOn) {
    _host = &startHost();
    ASSERT_TRUE(_host->waitForLine("main")) << _host->console();
    ASSERT_EQ(send({"--log", "nowhere to go"}), 0);
    // The drop event that comes back shows that the host got past the log line before the console
    // is searched for it.
    ASSERT_EQ(send({"--drop", "/tmp/next.txt"}), 0);
    EXPECT_TRUE(_host->waitForLine("APP.EVENT.DROP /tmp/next.txt")) << _host->console();
    EXPECT_TRUE(_host->running());
    EXPECT_EQ(_host->console().find("nowhere to go"), std::string::npos);
}

TEST_F(WindowMessagesTest, RelativeDebugLogNameLandsInTheGameFolder) {
    startWithDebugLog("play.log");
    ASSERT_EQ(send({"--log", "in the game folder"}), 0);
    EXPECT_TRUE(logHolds(_game.path() + "/play.log", "in the game folder\n"));
}

TEST_F(WindowMessagesTest, AboutCommandOpensTheAboutBoxUnlessItIsANotification) {
    std::string log = _home.path() + "/debug.log";
    startWithDebugLog(log);
    // A notification (non-zero high word) with the About id: only passed on.
    ASSERT_EQ(send({"--command", "32778", "--high", "1"}), 0);
    // Without this marker the check for the box could run before the notification was handled, and
    // would pass for the wrong reason.
    ASSERT_EQ(send({"--log", "after the notification"}), 0);
    ASSERT_TRUE(logHolds(log, "after the notification\n"));
    EXPECT_TRUE(_x.windowsNamed("About Simulator").empty());

    ASSERT_EQ(send({"--command", "32778"}), 0);
    platform::WindowId about = _x.waitForWindowNamed("About Simulator", Seconds(20));
    ASSERT_NE(about, 0ul) << _host->console();
    // Ends the box through its X client. The host has to outlive that, as the next log line must
    // still arrive.
    _x.killClientOf(about);
    EXPECT_TRUE(waitUntil([&] { return _x.windowsNamed("About Simulator").empty(); }, Seconds(20)));
    // The loop goes on once the box is closed.
    ASSERT_EQ(send({"--log", "after the box"}), 0);
    EXPECT_TRUE(logHolds(log, "after the box\n"));
    // No menu item has the About command: no event reached the scripts.
    EXPECT_EQ(_host->lines(), (std::vector<std::string>{"main"}));
}

TEST_F(WindowMessagesTest, DroppedFilesReachTheScriptsDropListener) {
    startWithDebugLog(_home.path() + "/debug.log");
    ASSERT_EQ(send({"--drop", "/tmp/\xc3\xa4 inbox.txt"}), 0);
    ASSERT_TRUE(_host->waitForLine("APP.EVENT.DROP /tmp/\xc3\xa4 inbox.txt")) << _host->console();

    // A real drag-and-drop of two files: one event, for the first.
    testsupport::XdndSource source(_x.display());
    // A URI list with CRLF after each entry. The percent escapes are decoded on the way: %C3%A4
    // becomes the two UTF-8 bytes of one letter and %20 a space.
    source.drop(_window, "file:///tmp/%C3%A4%20b.png\r\nfile:///tmp/second.txt\r\n");
    EXPECT_TRUE(waitUntil(
        [&] {
            // The drag source lives in this process and has to answer the host's XDND messages, so
            // it is serviced on each poll; otherwise the drop would stall.
            source.service();
            return e2e::countOf(_host->lines(), "APP.EVENT.DROP /tmp/\xc3\xa4 b.png") == 1;
        },
        Seconds(20)))
        << _host->console();
    // The full list also rules out an event for second.txt.
    EXPECT_EQ(_host->lines(),
              (std::vector<std::string>{"main", "APP.EVENT.DROP /tmp/\xc3\xa4 inbox.txt",
                                        "APP.EVENT.DROP /tmp/\xc3\xa4 b.png"}));
}

}  // namespace
