#include "XPropertyReply.h"

#include "XErrorTrap.h"

namespace platform {

XPropertyReply::XPropertyReply(Display* display, Window window, Atom property, Atom type,
                               long lengthLongs, bool deleteAfter) {
    if (property == 0) {
        return;
    }
    XErrorTrap trap(display);
    int status =
        XGetWindowProperty(display, window, property, 0, lengthLongs, deleteAfter ? True : False,
                           type, &type_, &format_, &count_, &bytesAfter_, &data_);
    ok_ = status == Success && !trap.failed() && type_ != 0;
}

XPropertyReply::~XPropertyReply() {
    if (data_ != nullptr) {
        XFree(data_);
    }
}

}  // namespace platform
