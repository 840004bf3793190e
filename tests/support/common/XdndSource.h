// The source side of an XDND drag-and-drop, as a file manager does it: offers "text/uri-list"
// and hands the list over when the target converts the selection.
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace testsupport {

// Plays the source of one drag-and-drop over plain Xlib: drop() stores the list, claims the
// selection and sends the three messages without waiting for replies, and service() later answers
// the target's request for the data. service() does not block, so the caller has to call it
// repeatedly after drop() until the target has been served. The display is borrowed and must stay
// open until the object is gone, since the destructor still uses it.
class XdndSource {
public:
    explicit XdndSource(Display* display)
        : _display(display),
          _window(XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0)),
          _uriList(XInternAtom(display, "text/uri-list", False)),
          _selection(XInternAtom(display, "XdndSelection", False)) {}
    ~XdndSource() { XDestroyWindow(_display, _window); }
    XdndSource(const XdndSource&) = delete;
    XdndSource& operator=(const XdndSource&) = delete;

    // Enter, position and drop in one go; `uris` is the text/uri-list body.
    void drop(unsigned long target, const std::string& uris) {
        _uris = uris;
        // The selection is owned before the first message goes out, so a target that asks for the
        // data at once finds an owner.
        XSetSelectionOwner(_display, _selection, _window, CurrentTime);
        // The top byte of the second value is the protocol version, 5. Its lowest bit is 0, which
        // says that the offered types stand in the message itself.
        send(target, "XdndEnter",
             {static_cast<long>(_window), 5L << 24, static_cast<long>(_uriList), 0, 0});
        // Root coordinates share one value, x in the upper 16 bits and y in the lower: here the
        // point 10, 10.
        send(target, "XdndPosition",
             {static_cast<long>(_window), 0, (10L << 16) | 10, CurrentTime,
              static_cast<long>(XInternAtom(_display, "XdndActionCopy", False))});
        send(target, "XdndDrop", {static_cast<long>(_window), 0, CurrentTime, 0, 0});
    }

    // Answers the target's request for the dropped list.
    void service() {
        while (XPending(_display)) {
            XEvent event;
            XNextEvent(_display, &event);
            if (event.type != SelectionRequest) {
                continue;
            }
            const XSelectionRequestEvent& request = event.xselectionrequest;
            // The data has to be in the requestor's property before the notification below says it
            // is there.
            XChangeProperty(_display, request.requestor, request.property, request.target, 8,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(_uris.data()),
                            static_cast<int>(_uris.size()));
            XEvent reply = {};
            reply.xselection.type = SelectionNotify;
            reply.xselection.requestor = request.requestor;
            reply.xselection.selection = request.selection;
            reply.xselection.target = request.target;
            reply.xselection.property = request.property;
            reply.xselection.time = request.time;
            XSendEvent(_display, request.requestor, False, NoEventMask, &reply);
            XFlush(_display);
        }
    }

private:
    void send(unsigned long target, const char* type, std::vector<long> data) {
        XEvent event = {};
        event.xclient.type = ClientMessage;
        event.xclient.window = target;
        event.xclient.message_type = XInternAtom(_display, type, False);
        event.xclient.format = 32;
        for (size_t i = 0; i < data.size() && i < 5; ++i) {
            event.xclient.data.l[i] = data[i];
        }
        XSendEvent(_display, target, False, NoEventMask, &event);
        XFlush(_display);
    }

    Display* _display;
    Window _window;
    Atom _uriList;
    Atom _selection;
    std::string _uris;
};

}  // namespace testsupport
