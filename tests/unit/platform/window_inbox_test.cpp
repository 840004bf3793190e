// GoogleTest comes before Xlib, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <thread>

#include "XTestDisplay.h"
#include "platform/ProcessSpawn.h"
#include "platform/WindowEnumeration.h"
#include "platform/WindowInbox.h"
#include "platform/WindowProperty.h"

namespace {

using namespace std::chrono_literals;
using platform::InboxKind;
using platform::InboxMessage;

class WindowInboxTest : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_DISPLAY(_x);
        _window = _x.createWindow();
        _inbox = platform::WindowInbox::open(nullptr, _window);
        // A failed assertion in SetUp skips the test body, so the tests can use the inbox without
        // a null check.
        ASSERT_NE(_inbox, nullptr);
    }

    // Polls, as a frame loop would, until `count` messages came or the deadline passed.
    std::vector<InboxMessage> receive(size_t count, std::chrono::milliseconds timeout = 10s) {
        // Messages are gathered over several polls. The last poll may bring more than `count`, and
        // a timeout returns fewer, so callers check the exact size. Tests expecting nothing wait
        // out the whole timeout.
        std::vector<InboxMessage> all;
        waitUntil(timeout, [&] {
            for (InboxMessage& message : _inbox->poll()) {
                all.push_back(std::move(message));
            }
            return all.size() >= count;
        });
        return all;
    }

    XTestDisplay _x;
    Window _window = 0;
    // Declared last and so destroyed first, while the connection that made its window is still
    // open.
    std::unique_ptr<platform::WindowInbox> _inbox;
};

TEST_F(WindowInboxTest, TextCommandAndDroppedFileArriveInOrder) {
    XTestDisplay sender;
    ASSERT_TRUE(platform::sendDebugLogText(sender.get(), _window, "abc"));
    ASSERT_TRUE(platform::sendMenuCommand(sender.get(), _window, 32778));
    // The two escapes are the UTF-8 bytes of one letter; they must come out unchanged.
    ASSERT_TRUE(platform::sendDroppedFile(sender.get(), _window, "/tmp/b\xC3\xA4r.png"));

    std::vector<InboxMessage> messages = receive(3);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].kind, InboxKind::DebugLogText);
    EXPECT_EQ(messages[0].text, "abc");
    EXPECT_EQ(messages[1].kind, InboxKind::MenuCommand);
    EXPECT_EQ(messages[1].commandParam, 32778u);
    EXPECT_EQ(messages[2].kind, InboxKind::DroppedFile);
    EXPECT_EQ(messages[2].text, "/tmp/b\xC3\xA4r.png");
    EXPECT_TRUE(_inbox->poll().empty());
    // Reading removes the property, so records already delivered cannot come up again.
    EXPECT_FALSE(platform::hasWindowProperty(_x.get(), _window, platform::kInboxProperty));
}

TEST_F(WindowInboxTest, RecordsSentBeforeTheInboxOpenedAreDelivered) {
    Window other = _x.createWindow();
    // Records wait in a property of the window on the server, so they can be queued before a
    // reader exists.
    ASSERT_TRUE(platform::sendDebugLogText(_x.get(), other, "early"));
    std::unique_ptr<platform::WindowInbox> late = platform::WindowInbox::open(nullptr, other);
    ASSERT_NE(late, nullptr);
    // No change notice will follow for data already there, so the first poll has to read the
    // property unprompted.
    std::vector<InboxMessage> messages = late->poll();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "early");
}

TEST_F(WindowInboxTest, ManySendersAppendingAtOnceLoseAndMixNothing) {
    constexpr int kSenders = 8;
    constexpr int kRecordsEach = 60;
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
        senders.emplace_back([this, s] {
            // A connection per thread, so the appends meet only at the server, as those of
            // separate programs would.
            XTestDisplay own;
            for (int i = 0; i < kRecordsEach; ++i) {
                // The text names its sender, its number and, through its length, its content:
                // record 14 has 14 * 37 = 518, and 518 % 500 leaves 18 letters. A mixed or cut
                // record breaks that relation.
                std::string text = std::to_string(s) + ":" + std::to_string(i) + ":" +
                                   std::string(static_cast<size_t>(i * 37 % 500), 'x');
                EXPECT_TRUE(platform::sendDebugLogText(own.get(), _window, text));
                // Flushing at every seventh record sends batches of varying size, which lets the
                // senders' appends interleave.
                if (i % 7 == 0) {
                    XFlush(own.get());
                }
            }
            XSync(own.get(), False);
        });
    }
    // Reads while the senders still write, so taking and removing the property competes with their
    // appends; 8 * 60 = 480 messages are due.
    std::vector<InboxMessage> messages = receive(kSenders * kRecordsEach);
    // Joined before the next assertion, which returns on failure: destroying a running std::thread
    // would end the whole program.
    for (std::thread& sender : senders) {
        sender.join();
    }
    ASSERT_EQ(messages.size(), static_cast<size_t>(kSenders * kRecordsEach));
    // Order is promised only within one sender, so each has its own counter, which the map starts
    // at 0. For "3:14:" the counter of sender 3 must stand at 14.
    std::map<int, int> nextOf;
    for (const InboxMessage& message : messages) {
        int s = std::atoi(message.text.c_str());
        size_t colon = message.text.find(':');
        int i = std::atoi(message.text.c_str() + colon + 1);
        EXPECT_EQ(i, nextOf[s]++) << "sender " << s << " out of order";
        size_t second = message.text.find(':', colon + 1);
        EXPECT_EQ(message.text.size() - second - 1, static_cast<size_t>(i * 37 % 500));
    }
    EXPECT_EQ(_inbox->droppedRecords(), 0u);
}

TEST_F(WindowInboxTest, RecordSplitOverTwoAppendsArrivesOnceWhole) {
    std::string record = platform::encodeInboxRecord(InboxKind::DebugLogText, "split line", 10);
    // Five bytes end inside the header, whose length field reaches at least to byte 7, so the
    // reader cannot even know the record's size yet.
    ASSERT_TRUE(platform::appendInboxBytes(_x.get(), _window, record.substr(0, 5)));
    XSync(_x.get(), False);
    // The polls in these 300 ms take the first part out of the property, so the inbox itself must
    // keep it until the rest comes.
    EXPECT_TRUE(receive(1, 300ms).empty());
    ASSERT_TRUE(platform::appendInboxBytes(_x.get(), _window, record.substr(5)));
    std::vector<InboxMessage> messages = receive(1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "split line");
}

TEST_F(WindowInboxTest, MalformedRecordsAreDroppedAndLaterOnesStillArrive) {
    // Three bytes do not make up a command parameter. The length field still matches, so the
    // reader can step over this record, and likewise over the unknown kind 99.
    const unsigned char wrongSize[3] = {1, 2, 3};
    ASSERT_TRUE(platform::sendInboxRecord(_x.get(), _window, InboxKind::MenuCommand, wrongSize, 3));
    ASSERT_TRUE(platform::sendInboxRecord(_x.get(), _window, static_cast<InboxKind>(99), "?", 1));
    ASSERT_TRUE(platform::sendDebugLogText(_x.get(), _window, "after"));
    std::vector<InboxMessage> messages = receive(1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "after");
    EXPECT_EQ(_inbox->droppedRecords(), 2u);

    // A length field beyond any record: nothing behind it can be trusted.
    std::string corrupt = platform::encodeInboxRecord(InboxKind::DebugLogText, "", 0);
    corrupt[7] = '\x7f';
    ASSERT_TRUE(platform::appendInboxBytes(_x.get(), _window, corrupt + "garbage"));
    XSync(_x.get(), False);
    // Also makes sure the bad bytes are read before "fresh" is sent; appended to the same data, it
    // would be thrown away with them.
    EXPECT_TRUE(receive(1, 300ms).empty());
    ASSERT_TRUE(platform::sendDebugLogText(_x.get(), _window, "fresh"));
    messages = receive(1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "fresh");
}

TEST_F(WindowInboxTest, LongTextIsCappedAndTextEndsAtItsFirstZeroByte) {
    // Over the text cap but still within the record limit, so the sender accepts it and the reader
    // does the cutting.
    std::string longText(platform::kMaxInboxTextBytes + 5000, 'L');
    ASSERT_TRUE(platform::sendDebugLogText(_x.get(), _window, longText));
    // The explicit length, 3 + 1 + 3 = 7, is needed because the constructor would otherwise stop
    // at the zero byte. Ending there does not count as truncation.
    ASSERT_TRUE(platform::sendDebugLogText(_x.get(), _window, std::string("abc\0def", 7)));
    std::vector<InboxMessage> messages = receive(2);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text.size(), platform::kMaxInboxTextBytes);
    EXPECT_TRUE(messages[0].truncated);
    EXPECT_EQ(messages[1].text, "abc");
    EXPECT_FALSE(messages[1].truncated);
}

TEST_F(WindowInboxTest, SenderRefusesRecordsBeyondTheLimit) {
    // The text alone exceeds the record limit, so it is refused as a whole, not shortened like
    // text over the text cap.
    std::string huge(platform::kMaxInboxRecordBytes + 1, 'h');
    EXPECT_FALSE(platform::sendDebugLogText(_x.get(), _window, huge));
}

TEST_F(WindowInboxTest, ForeignPropertyOfAnotherFormatIsDiscarded) {
    long items[2] = {1, 2};
    XChangeProperty(_x.get(), _window, XInternAtom(_x.get(), platform::kInboxProperty, False),
                    XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(items), 2);
    XSync(_x.get(), False);
    EXPECT_TRUE(receive(1, 300ms).empty());
    // The foreign property must go: the server rejects an append whose type or format differs from
    // the existing property, so later senders would fail.
    EXPECT_FALSE(platform::hasWindowProperty(_x.get(), _window, platform::kInboxProperty));
    ASSERT_TRUE(platform::sendDebugLogText(_x.get(), _window, "clean"));
    std::vector<InboxMessage> messages = receive(1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "clean");
}

TEST_F(WindowInboxTest, OpeningOnAMissingWindowFails) {
    Window gone = _x.createWindow();
    _x.destroyWindow(gone);
    // Null tells the caller that there is no window to read from, and a sender gets false for the
    // same reason.
    EXPECT_EQ(platform::WindowInbox::open(nullptr, gone), nullptr);
    EXPECT_FALSE(platform::sendDebugLogText(_x.get(), gone, "lost"));
}

// The command-line sender, as users and the end-to-end tests run it.
class SendToolTest : public WindowInboxTest {
protected:
    void SetUp() override {
        // A skip or failure in the base only returns from that function, so the lines below still
        // run; they need neither display nor inbox.
        WindowInboxTest::SetUp();
        const char* tool = std::getenv("TABLEHOST_SEND");
        if (tool == nullptr) {
            GTEST_SKIP() << "TABLEHOST_SEND names no tablehost-send binary";
        }
        _toolPath = tool;
    }

    // Runs the tool with `arguments`; its exit status and standard output.
    std::pair<int, std::string> run(const std::vector<std::string>& arguments) {
        // The first element is the program's own name by convention; the file to run is passed
        // separately.
        std::vector<std::string> argv = {"tablehost-send"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        platform::SpawnOptions options;
        options.captureOutput = true;
        std::optional<platform::SpawnedProcess> tool =
            platform::spawnProcess(_toolPath, argv, options);
        if (!tool) {
            // -1 stands for a run without a usable exit code, apart from the 0, 1 and 2 the tests
            // expect from the tool.
            return {-1, ""};
        }
        // Read before waiting, because a tool blocked on a full pipe would not exit.
        std::string output = tool->readOutput(1 << 20);
        if (!tool->process.waitForExit(20s)) {
            tool->process.terminate();
            return {-1, output};
        }
        return {tool->process.exitCode().value_or(-1), output};
    }

    std::string hex(Window w) {
        char text[32];
        // Window is an unsigned long, hence %lx. The listing test searches for this same spelling.
        std::snprintf(text, sizeof text, "0x%lx", w);
        return text;
    }

    std::string _toolPath;
};

TEST_F(SendToolTest, SendsLogLineAndCommandByWindowId) {
    EXPECT_EQ(run({"--window", hex(_window), "--log", "from the tool"}).first, 0);
    // The id is given in decimal here and in hex above, and both must work.
    EXPECT_EQ(run({"--window", std::to_string(_window), "--command", "7", "--high", "1"}).first, 0);
    std::vector<InboxMessage> messages = receive(2);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, "from the tool");
    // The --high value sits above the low 16 bits: (1 << 16) + 7 = 0x10007.
    EXPECT_EQ(messages[1].commandParam, 0x10007u);
}

TEST_F(SendToolTest, FindsTheGameWindowOfAProcessAndListsIt) {
    // A pid no real process of this display has, so parallel tests cannot collide.
    const uint32_t fakePid = 0x7ffff000u + static_cast<uint32_t>(getpid() % 4000);
    ASSERT_TRUE(platform::setCardinalProperty(_x.get(), _window, "AntiTavriskRunner", 66666));
    // The largest remainder is 3999, so the id stays at or below 0x7fffff9f and is still positive
    // as a signed 32-bit number.
    ASSERT_TRUE(platform::setCardinalProperty(_x.get(), _window, "_NET_WM_PID", fakePid));
    ASSERT_TRUE(platform::setCardinalProperty(_x.get(), _window, "roomid", 12));

    EXPECT_EQ(run({"--pid", std::to_string(fakePid), "--drop", "/tmp/a.png"}).first, 0);
    std::vector<InboxMessage> messages = receive(1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, InboxKind::DroppedFile);

    auto [status, listing] = run({"--list"});
    EXPECT_EQ(status, 0);
    EXPECT_NE(
        listing.find(hex(_window) + " pid=" + std::to_string(fakePid) + " roomid=12 viewable"),
        std::string::npos)
        << listing;
}

TEST_F(SendToolTest, ReportsMissingTargetsAndBadUsage) {
    // Status 1 means that the arguments were fine but the target was not found.
    EXPECT_EQ(run({"--pid", "2147483000", "--log", "x"}).first, 1);
    EXPECT_EQ(run({"--window", "1", "--log", "x"}).first, 1);
    // Status 2 means wrong usage: no target here, then a command of 70000, above the 65535 that
    // fit in the low half, and last a target with nothing to send.
    EXPECT_EQ(run({"--log", "no target"}).first, 2);
    EXPECT_EQ(run({"--window", hex(_window), "--command", "70000"}).first, 2);
    EXPECT_EQ(run({"--window", hex(_window)}).first, 2);
}

}  // namespace
