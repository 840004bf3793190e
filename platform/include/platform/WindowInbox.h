#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/InboxRecordParser.h"
#include "platform/X11Types.h"

namespace platform {

// Messages sent to a window by other programs: each sender appends one framed record
// (InboxRecordParser.h) to the window's 8-bit property kInboxProperty in a single request, so
// senders never overwrite or split each other; the window's owner reads and deletes the
// property in one request whenever it changes.
constexpr const char* kInboxProperty = "TABLEHOST_INBOX";

// Appends one record to the target window's inbox. False when the window does not exist, the
// record is larger than kMaxInboxRecordBytes or than one X request, or the inbox holds
// something that is not an inbox.
bool sendInboxRecord(Display* display, WindowId target, InboxKind kind, const void* data,
                     size_t size);
bool sendDebugLogText(Display* display, WindowId target, const std::string& text);
bool sendMenuCommand(Display* display, WindowId target, uint32_t commandParam);
bool sendDroppedFile(Display* display, WindowId target, const std::string& path);
// Appends bytes as they are, framed or not (for senders that build records themselves).
bool appendInboxBytes(Display* display, WindowId target, const std::string& bytes);

// The receiving side, watching one window through an X connection of its own, so that it
// works beside the event loop of whoever owns the window. Not thread-safe: one thread polls.
class WindowInbox {
public:
    // Connects to the display (null: $DISPLAY; for a window made through another library's
    // connection, DisplayString of that Display*) and starts watching the window; records that
    // were already waiting are delivered by the first poll. Null when the display cannot be
    // opened or the window does not exist.
    static std::unique_ptr<WindowInbox> open(const char* displayName, WindowId window);
    ~WindowInbox();
    WindowInbox(const WindowInbox&) = delete;
    WindowInbox& operator=(const WindowInbox&) = delete;

    // Never blocks: the messages that arrived since the last call, oldest first.
    std::vector<InboxMessage> poll();

    // The connection's file descriptor, readable when something may have arrived.
    int connectionFd() const;
    // Records dropped as malformed, of an unknown kind, or because the inbox overflowed.
    size_t droppedRecords() const { return _parser.droppedRecords() + _overflowDrops; }

private:
    WindowInbox(Display* display, WindowId window, unsigned long property);
    void drain(std::vector<InboxMessage>& out);

    Display* _display;
    WindowId _window;
    unsigned long _property;
    bool _changed = true;  // read once at the start, for records sent before open
    InboxRecordParser _parser;
    size_t _overflowDrops = 0;
};

}  // namespace platform
