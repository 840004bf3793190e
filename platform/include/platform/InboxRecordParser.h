#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Record kinds of a window inbox.
enum class InboxKind : uint32_t {
    DebugLogText = 1,  // a line for the debug log
    MenuCommand = 2,   // a menu command: WM_COMMAND's wParam (id in the low 16 bits)
    DroppedFile = 3,   // the path of a file dropped on the window
};

// Largest record a receiver accepts; a longer length field means the stream is corrupt.
constexpr size_t kMaxInboxRecordBytes = 1024 * 1024;
// Texts from other programs are cut to this many bytes per message.
constexpr size_t kMaxInboxTextBytes = 64 * 1024;
// Bytes of a record's header: kind and byte count, each a little-endian uint32.
constexpr size_t kInboxHeaderBytes = 8;

struct InboxMessage {
    InboxKind kind = InboxKind::DebugLogText;
    // Text kinds: the bytes up to the first zero byte, at most kMaxInboxTextBytes of them.
    std::string text;
    bool truncated = false;  // the text was longer than kMaxInboxTextBytes
    // MenuCommand: WM_COMMAND's wParam, the command id in the low and the notification code in
    // the high 16 bits.
    uint32_t commandParam = 0;
};

// The record with its header, as senders append it to the inbox.
std::string encodeInboxRecord(InboxKind kind, const void* data, size_t size);

// Cuts inbox bytes into messages. Bytes arrive in chunks (one per read of the inbox); a record
// cut at the end of a chunk waits for the rest. Records are bounded: a length beyond
// kMaxInboxRecordBytes drops all buffered bytes (nothing after it can be trusted), a menu
// command whose body is not 4 bytes and a record of an unknown kind are skipped whole.
class InboxRecordParser {
public:
    void feed(const unsigned char* data, size_t size, std::vector<InboxMessage>& out);
    // Forgets a record cut short, when the bytes after it are lost.
    void reset() { _pending.clear(); }

    size_t pendingBytes() const { return _pending.size(); }
    // Records skipped or dropped so far because they were malformed or of an unknown kind.
    size_t droppedRecords() const { return _dropped; }

private:
    // Handles the record at `offset` of _pending and moves past it; false when no complete
    // record starts there.
    bool takeRecord(size_t& offset, std::vector<InboxMessage>& out);

    std::string _pending;
    size_t _dropped = 0;
};

}  // namespace platform
