// vespra_send_close WINDOW: sends the window manager's close to an X window (a WM_PROTOCOLS client
// message naming WM_DELETE_WINDOW), as a window manager's close button does, on $DISPLAY.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Interns the name with a round trip of its own. The 0 has the server create an unknown atom, so
// XCB_ATOM_NONE comes back when no reply arrives. xcb allocates the reply and leaves the freeing
// to the caller.
xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s WINDOW\n", argv[0]);
        return 2;
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    // Base 0 takes hexadecimal as well as decimal: 0x1c00007 and 29360135 name the same window.
    const auto window = static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = Atom(connection, "WM_PROTOCOLS");
    message.data.data32[0] = Atom(connection, "WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    // The check sends the request and waits for the server's verdict, so the event has been
    // handled before the disconnect and a window that does not exist ends in exit code 1.
    xcb_generic_error_t* error = xcb_request_check(
        connection, xcb_send_event_checked(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                           reinterpret_cast<const char*>(&message)));
    const int code = error ? 1 : 0;
    std::free(error);
    xcb_disconnect(connection);
    return code;
}
