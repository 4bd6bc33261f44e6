// Sends a window the request to close that a window manager sends when the
// user clicks its close box: a WM_DELETE_WINDOW client message (ICCCM 4.2.8.1).
//   send_close_request WINDOW_ID
// Exit status 0 when the X server took the message, 1 otherwise.
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  const xcb_intern_atom_cookie_t cookie =
      xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: send_close_request WINDOW_ID\n", stderr);
    return 2;
  }
  const auto window = static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection) != 0) {
    std::fputs("send_close_request: cannot connect to the X server\n", stderr);
    xcb_disconnect(connection);
    return 1;
  }
  xcb_client_message_event_t request{};
  request.response_type = XCB_CLIENT_MESSAGE;
  request.format = 32;
  request.window = window;
  request.type = Atom(connection, "WM_PROTOCOLS");
  request.data.data32[0] = Atom(connection, "WM_DELETE_WINDOW");
  request.data.data32[1] = XCB_CURRENT_TIME;
  const xcb_void_cookie_t sent =
      xcb_send_event_checked(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&request));
  xcb_generic_error_t* error = xcb_request_check(connection, sent);
  const bool failed = error != nullptr;
  if (failed) std::fprintf(stderr, "send_close_request: X error %d\n", error->error_code);
  std::free(error);
  xcb_disconnect(connection);
  return failed ? 1 : 0;
}
