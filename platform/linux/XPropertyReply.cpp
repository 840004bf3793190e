/*
 * The constructor makes one property request under an error trap, and the destructor frees the
 * buffer Xlib returned.
 */
#include "XPropertyReply.h"

#include "XErrorTrap.h"

namespace platform {

XPropertyReply::XPropertyReply(Display* display, Window window, Atom property, Atom type,
                               long lengthLongs, bool deleteAfter) {
    // Atom 0 stands for a name unknown to the server, so no request is sent and ok() stays false.
    if (property == 0) {
        return;
    }
    XErrorTrap trap(display);
    int status =
        XGetWindowProperty(display, window, property, 0, lengthLongs, deleteAfter ? True : False,
                           type, &_type, &_format, &_count, &_bytesAfter, &_data);
    // An absent property leaves _type at 0. A property of another type still reports its real type
    // with a count of 0, so check type() and count() as well as ok().
    _ok = status == Success && !trap.failed() && _type != 0;
}

XPropertyReply::~XPropertyReply() {
    if (_data != nullptr) {
        XFree(_data);
    }
}

}  // namespace platform
