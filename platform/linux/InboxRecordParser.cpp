/*
 * Writes and reads framed records: a 32-bit kind and a 32-bit body length, both little-endian,
 * then the body. feed() collects bytes in _pending and has takeRecord() consume records until one
 * is incomplete, so a record may arrive in several pieces.
 */
#include "platform/InboxRecordParser.h"

#include <cstring>

namespace platform {

namespace {

// Goes through unsigned char so that a byte such as 0xFF is not sign-extended, and works at any
// alignment.
uint32_t readLittleEndian32(const char* bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

void appendLittleEndian32(std::string& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xff));
    }
}

InboxMessage textMessage(InboxKind kind, const char* body, size_t size) {
    // The text ends at the first NUL or at the end of the body, so a sender may omit the
    // terminator.
    size_t length = strnlen(body, size);
    InboxMessage message;
    message.kind = kind;
    message.truncated = length > kMaxInboxTextBytes;
    message.text.assign(body, message.truncated ? kMaxInboxTextBytes : length);
    return message;
}

}  // namespace

std::string encodeInboxRecord(InboxKind kind, const void* data, size_t size) {
    std::string record;
    record.reserve(kInboxHeaderBytes + size);
    appendLittleEndian32(record, static_cast<uint32_t>(kind));
    appendLittleEndian32(record, static_cast<uint32_t>(size));
    record.append(static_cast<const char*>(data), size);
    return record;
}

void InboxRecordParser::feed(const unsigned char* data, size_t size,
                             std::vector<InboxMessage>& out) {
    _pending.append(reinterpret_cast<const char*>(data), size);
    size_t offset = 0;
    while (takeRecord(offset, out)) {
    }
    // Removes the consumed records in one go; a partial record stays for the next call.
    _pending.erase(0, offset);
}

bool InboxRecordParser::takeRecord(size_t& offset, std::vector<InboxMessage>& out) {
    size_t available = _pending.size() - offset;
    if (available < kInboxHeaderBytes) {
        return false;
    }
    const char* header = _pending.data() + offset;
    uint32_t kind = readLittleEndian32(header);
    uint32_t length = readLittleEndian32(header + 4);
    // Checked before waiting for the body, or a huge length would hold back later records. All
    // buffered bytes go, counted as one drop, and the next feed() starts at a fresh header.
    if (length > kMaxInboxRecordBytes) {
        offset = _pending.size();  // no later record boundary can be trusted
        ++_dropped;
        return false;
    }
    // The header is known to be present, so the subtraction cannot wrap. offset stays put and the
    // record is tried again with more data.
    if (available - kInboxHeaderBytes < length) {
        return false;
    }
    const char* body = header + kInboxHeaderBytes;
    switch (static_cast<InboxKind>(kind)) {
        case InboxKind::DebugLogText:
        case InboxKind::DroppedFile:
            out.push_back(textMessage(static_cast<InboxKind>(kind), body, length));
            break;
        case InboxKind::MenuCommand:
            if (length == 4) {
                InboxMessage message;
                message.kind = InboxKind::MenuCommand;
                message.commandParam = readLittleEndian32(body);
                out.push_back(message);
            } else {
                ++_dropped;
            }
            break;
        // An unknown kind is still skipped by its length, so the records after it are read.
        default:
            ++_dropped;
            break;
    }
    offset += kInboxHeaderBytes + length;
    return true;
}

}  // namespace platform
