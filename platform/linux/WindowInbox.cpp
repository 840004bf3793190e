/*
 * Carries messages between processes through a window property used as a byte queue. Senders
 * encode a record and append it in a single request; the receiver watches for property changes,
 * takes the accumulated bytes and feeds them to a parser that yields messages. The receiver has
 * its own display connection, so its events do not mix with those of the rest of the program.
 * After a notification on connectionFd(), poll() does the reading.
 */
#include "platform/WindowInbox.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "XErrorTrap.h"
#include "XHelpers.h"
#include "XPropertyReply.h"

namespace platform {

namespace {

// One read takes at most this much; a fuller inbox is discarded rather than read in parts.
constexpr long kMaxReadBytes = 8 * 1024 * 1024;
constexpr size_t kChangePropertyRequestBytes = 24;

// The server states its limit in four-byte units, and the extended limit is 0 when large requests
// are unsupported. A plain limit of 65535 units gives 65535 * 4 - 24 = 262116 bytes.
size_t maxAppendBytes(Display* display) {
    long units = XExtendedMaxRequestSize(display);
    if (units == 0) {
        units = XMaxRequestSize(display);
    }
    return static_cast<size_t>(units) * 4 - kChangePropertyRequestBytes;
}

}  // namespace

bool appendInboxBytes(Display* display, WindowId target, const std::string& bytes) {
    // Bytes that do not fit are refused rather than split: the server applies one append as a
    // whole, whereas separate appends could be interleaved with those of another sender.
    if (bytes.size() > maxAppendBytes(display)) {
        return false;
    }
    XErrorTrap trap(display);
    XChangeProperty(display, target, internAtom(display, kInboxProperty), XA_STRING, 8,
                    PropModeAppend, reinterpret_cast<const unsigned char*>(bytes.data()),
                    static_cast<int>(bytes.size()));
    return !trap.failed();
}

bool sendInboxRecord(Display* display, WindowId target, InboxKind kind, const void* data,
                     size_t size) {
    // This limits the body alone; appendInboxBytes then checks the encoded record against the
    // limit of the server.
    if (size > kMaxInboxRecordBytes) {
        return false;
    }
    return appendInboxBytes(display, target, encodeInboxRecord(kind, data, size));
}

bool sendDebugLogText(Display* display, WindowId target, const std::string& text) {
    return sendInboxRecord(display, target, InboxKind::DebugLogText, text.data(), text.size());
}

bool sendMenuCommand(Display* display, WindowId target, uint32_t commandParam) {
    // The least significant byte goes first whatever the byte order of the machine: 0x01020304 is
    // sent as 04 03 02 01.
    const unsigned char body[4] = {static_cast<unsigned char>(commandParam & 0xff),
                                   static_cast<unsigned char>((commandParam >> 8) & 0xff),
                                   static_cast<unsigned char>((commandParam >> 16) & 0xff),
                                   static_cast<unsigned char>((commandParam >> 24) & 0xff)};
    return sendInboxRecord(display, target, InboxKind::MenuCommand, body, sizeof body);
}

bool sendDroppedFile(Display* display, WindowId target, const std::string& path) {
    return sendInboxRecord(display, target, InboxKind::DroppedFile, path.data(), path.size());
}

std::unique_ptr<WindowInbox> WindowInbox::open(const char* displayName, WindowId window) {
    Display* display = XOpenDisplay(displayName);
    if (display == nullptr) {
        return nullptr;
    }
    bool selected = false;
    {
        // The inner block ends the trap before XCloseDisplay can run, since the trap's destructor
        // still uses the display.
        XErrorTrap trap(display);
        XSelectInput(display, window, PropertyChangeMask);
        selected = !trap.failed();
    }
    if (!selected) {
        XCloseDisplay(display);
        return nullptr;
    }
    Atom property = internAtom(display, kInboxProperty);
    return std::unique_ptr<WindowInbox>(new WindowInbox(display, window, property));
}

WindowInbox::WindowInbox(Display* display, WindowId window, unsigned long property)
    : _display(display), _window(window), _property(property) {}

WindowInbox::~WindowInbox() {
    XCloseDisplay(_display);
}

int WindowInbox::connectionFd() const {
    return ConnectionNumber(_display);
}

std::vector<InboxMessage> WindowInbox::poll() {
    while (XPending(_display) > 0) {
        XEvent event;
        XNextEvent(_display, &event);
        // Only new values count. Emptying the property raises a notification of its own with the
        // state PropertyDelete, which would otherwise cause a needless read. Several appends seen
        // in one pass lead to a single drain.
        if (event.type == PropertyNotify && event.xproperty.window == _window &&
            event.xproperty.atom == _property && event.xproperty.state == PropertyNewValue) {
            _changed = true;
        }
    }
    std::vector<InboxMessage> messages;
    if (_changed) {
        _changed = false;
        drain(messages);
    }
    return messages;
}

void WindowInbox::drain(std::vector<InboxMessage>& out) {
    // Reading and deleting in one request leaves no gap in which a sender's append could be lost.
    // The length is in four-byte units, so 8 MiB becomes 2097152.
    XPropertyReply reply(_display, _window, _property, AnyPropertyType, kMaxReadBytes / 4, true);
    if (!reply.ok()) {
        return;
    }
    if (reply.format() != 8 || reply.bytesAfter() > 0) {
        // Not ours, or more than one read may take: discard it whole, so later records start
        // on a clean boundary.
        XErrorTrap trap(_display);
        XDeleteProperty(_display, _window, _property);
        _parser.reset();
        // Counts discarded reads, not the records that were in them.
        ++_overflowDrops;
        return;
    }
    _parser.feed(reply.bytes(), reply.count(), out);
}

}  // namespace platform
