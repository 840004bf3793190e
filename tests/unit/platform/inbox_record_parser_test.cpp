/*
 * Builds framed records in memory and pushes them through InboxRecordParser to check which
 * messages come out, how many bytes stay buffered and how many records are dropped. The helpers
 * compose the input with the platform's own encoder, so only the header test and the corrupt
 * record spell out raw bytes. The parser keeps state between feeds, which is why each case that
 * counts pending or dropped bytes starts with a new one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/InboxRecordParser.h"

namespace {

using platform::InboxKind;
using platform::InboxMessage;
using platform::InboxRecordParser;

std::string record(InboxKind kind, const std::string& body) {
    return platform::encodeInboxRecord(kind, body.data(), body.size());
}

// The body is the parameter as four bytes, lowest first: 0x00017FFF becomes FF 7F 01 00.
std::string command(uint32_t param) {
    std::string body;
    for (int shift = 0; shift < 32; shift += 8) {
        body.push_back(static_cast<char>((param >> shift) & 0xff));
    }
    return record(InboxKind::MenuCommand, body);
}

std::vector<InboxMessage> feed(InboxRecordParser& parser, const std::string& bytes) {
    std::vector<InboxMessage> out;
    parser.feed(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out);
    return out;
}

TEST(InboxRecordParserTest, HeaderIsKindThenLengthLittleEndian) {
    // Eleven bytes are four of kind, four of length and three of text. The explicit size is needed
    // because the literal contains zero bytes.
    EXPECT_EQ(record(InboxKind::DebugLogText, "abc"), std::string("\1\0\0\0\3\0\0\0abc", 11));
}

TEST(InboxRecordParserTest, StreamFedByteByByteGivesTheSameMessages) {
    std::string stream = record(InboxKind::DebugLogText, "one") + command(0x00017FFF) +
                         record(InboxKind::DroppedFile, "/a b/c.png") +
                         record(InboxKind::DebugLogText, "");
    InboxRecordParser parser;
    std::vector<InboxMessage> messages;
    for (char byte : stream) {
        for (InboxMessage& message : feed(parser, std::string(1, byte))) {
            messages.push_back(message);
        }
    }
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0].text, "one");
    EXPECT_EQ(messages[1].kind, InboxKind::MenuCommand);
    EXPECT_EQ(messages[1].commandParam, 0x00017FFFu);
    EXPECT_EQ(messages[2].text, "/a b/c.png");
    EXPECT_EQ(messages[3].text, "");
    // The last record has an empty body, so it must complete on its header alone; nothing may be
    // left waiting.
    EXPECT_EQ(parser.pendingBytes(), 0u);
    EXPECT_EQ(parser.droppedRecords(), 0u);
}

TEST(InboxRecordParserTest, TextIsCutAtItsFirstZeroByteAndAtTheCap) {
    struct Case {
        std::string body;
        std::string text;
        bool truncated;
    };
    const std::string cap(platform::kMaxInboxTextBytes, 'c');
    // A cut at a zero byte is not a truncation. In the last case the zero sits right after the
    // cap, so the whole text fits and the flag stays false.
    const std::vector<Case> cases = {
        {std::string("abc\0", 4), "abc", false},
        {"abc", "abc", false},
        {std::string("\0abc", 4), "", false},
        {cap, cap, false},
        {cap + "x", cap, true},
        {cap + std::string("\0tail", 5), cap, false},
    };
    for (const Case& c : cases) {
        InboxRecordParser parser;
        std::vector<InboxMessage> out = feed(parser, record(InboxKind::DebugLogText, c.body));
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].text, c.text);
        EXPECT_EQ(out[0].truncated, c.truncated);
    }
}

TEST(InboxRecordParserTest, BadRecordsAreSkippedWhole) {
    InboxRecordParser parser;
    // Three records are bad in two ways: a menu command whose body has three bytes instead of
    // four, and the unknown kinds 0 and 77. Their lengths are still valid, so the parser can step
    // over them to the next header.
    std::string stream = record(InboxKind::MenuCommand, "abc") +
                         record(static_cast<InboxKind>(0), "zero") +
                         record(static_cast<InboxKind>(77), "seventy-seven") +
                         record(InboxKind::DebugLogText, "kept");
    std::vector<InboxMessage> out = feed(parser, stream);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].text, "kept");
    EXPECT_EQ(parser.droppedRecords(), 3u);
}

TEST(InboxRecordParserTest, ImpossibleLengthDropsEverythingBuffered) {
    InboxRecordParser parser;
    // The length bytes 01 00 10 00 read as 0x00100001. With no believable length the next header
    // cannot be located, so the good record behind it goes too, yet only one drop is counted.
    std::string corrupt("\1\0\0\0\1\0\x10\0", 8);  // 1 MiB + 1 byte
    std::vector<InboxMessage> out =
        feed(parser, record(InboxKind::DebugLogText, "before") + corrupt +
                         record(InboxKind::DebugLogText, "lost"));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].text, "before");
    EXPECT_EQ(parser.pendingBytes(), 0u);
    EXPECT_EQ(parser.droppedRecords(), 1u);
    out = feed(parser, record(InboxKind::DebugLogText, "next"));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].text, "next");
}

TEST(InboxRecordParserTest, LargestRecordIsAcceptedAndWaitsUntilComplete) {
    InboxRecordParser parser;
    std::string body(platform::kMaxInboxRecordBytes, 'm');
    std::string whole = record(InboxKind::DebugLogText, body);
    EXPECT_TRUE(feed(parser, whole.substr(0, whole.size() - 1)).empty());
    // Pending bytes include the header, not just the body.
    EXPECT_EQ(parser.pendingBytes(), whole.size() - 1);
    std::vector<InboxMessage> out = feed(parser, whole.substr(whole.size() - 1));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].truncated);
    parser.reset();
    EXPECT_EQ(parser.pendingBytes(), 0u);
}

}  // namespace
