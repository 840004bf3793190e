#pragma once

#include <X11/Xlib.h>

#include <cstddef>

namespace platform {

// One XGetWindowProperty answer, read under an error trap and freed with the object.
// A window or property that is absent gives a reply with ok() false.
class XPropertyReply {
public:
    // lengthLongs: how much to read, in 32-bit units; deleteAfter: the server deletes the
    // property in the same request when the read reached its end.
    XPropertyReply(Display* display, Window window, Atom property, Atom type, long lengthLongs,
                   bool deleteAfter = false);
    ~XPropertyReply();
    XPropertyReply(const XPropertyReply&) = delete;
    XPropertyReply& operator=(const XPropertyReply&) = delete;

    bool ok() const { return _ok; }
    Atom type() const { return _type; }
    int format() const { return _format; }
    unsigned long count() const { return _count; }
    unsigned long bytesAfter() const { return _bytesAfter; }
    // Format-32 items come as longs in Xlib, whatever the size of long.
    const unsigned long* longs() const { return reinterpret_cast<unsigned long*>(_data); }
    const unsigned char* bytes() const { return _data; }

private:
    bool _ok = false;
    Atom _type = 0;
    int _format = 0;
    unsigned long _count = 0;
    unsigned long _bytesAfter = 0;
    unsigned char* _data = nullptr;
};

}  // namespace platform
