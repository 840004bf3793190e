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

    bool ok() const { return ok_; }
    Atom type() const { return type_; }
    int format() const { return format_; }
    unsigned long count() const { return count_; }
    unsigned long bytesAfter() const { return bytesAfter_; }
    // Format-32 items come as longs in Xlib, whatever the size of long.
    const unsigned long* longs() const { return reinterpret_cast<unsigned long*>(data_); }
    const unsigned char* bytes() const { return data_; }

private:
    bool ok_ = false;
    Atom type_ = 0;
    int format_ = 0;
    unsigned long count_ = 0;
    unsigned long bytesAfter_ = 0;
    unsigned char* data_ = nullptr;
};

}  // namespace platform
