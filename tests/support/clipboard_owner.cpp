// A clipboard owner for tests, well-behaved or not. It offers UTF8_STRING
// and serves it as MODE says, then stays until it is killed:
//
//   clipboard_owner MODE [FILE [CHUNK]]
//
//   plain        the whole text in one property
//   incr         incrementally (INCR) in pieces of CHUNK bytes, announcing its size
//   lower-bound  the same, announcing 15/16 of the size (a lower bound, as ICCCM allows)
//   false-size   the same, announcing 0xFFFFFFFF bytes
//   huge-size    the same, announcing 1 GiB
//   endless      pieces of the text over and over, never the empty one that ends
//   silent       never answers
//
// It prints "ready" once it owns the clipboard, and "request NAME" for each
// format it is asked for, answered or not.
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

xcb_connection_t* gConnection;

xcb_atom_t Atom(const char* name) {
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
      gConnection, xcb_intern_atom(gConnection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = r ? r->atom : XCB_NONE;
  std::free(r);
  return atom;
}

std::string Name(xcb_atom_t atom) {
  xcb_get_atom_name_reply_t* r = xcb_get_atom_name_reply(gConnection, xcb_get_atom_name(gConnection, atom), nullptr);
  std::string name = r ? std::string(xcb_get_atom_name_name(r), xcb_get_atom_name_name_length(r)) : "?";
  std::free(r);
  return name;
}

// The property in as many requests as the server's request size needs.
void Put(xcb_window_t w, xcb_atom_t property, xcb_atom_t type, const char* bytes, std::size_t size) {
  const std::size_t most = xcb_get_maximum_request_length(gConnection) * 4 - 64;
  std::uint8_t mode = XCB_PROP_MODE_REPLACE;
  do {
    const std::size_t n = std::min(size, most);
    xcb_change_property(gConnection, mode, w, property, type, 8, static_cast<std::uint32_t>(n), bytes);
    mode = XCB_PROP_MODE_APPEND;
    bytes += n;
    size -= n;
  } while (size > 0);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  std::string text = "text";
  if (argc > 2) {
    std::ifstream in(argv[2], std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::size_t chunk = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 64 * 1024;
  gConnection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(gConnection) || chunk == 0 || text.empty()) return 2;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(gConnection)).data;
  const xcb_window_t me = xcb_generate_id(gConnection);
  xcb_create_window(gConnection, XCB_COPY_FROM_PARENT, me, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    screen->root_visual, 0, nullptr);
  const xcb_atom_t clipboard = Atom("CLIPBOARD"), targets = Atom("TARGETS"), incr = Atom("INCR");
  const xcb_atom_t utf8 = Atom("UTF8_STRING");
  xcb_set_selection_owner(gConnection, me, clipboard, XCB_CURRENT_TIME);
  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(gConnection, xcb_get_selection_owner(gConnection, clipboard), nullptr);
  if (owner == nullptr || owner->owner != me) return 2;
  std::free(owner);
  std::printf("ready\n");
  std::fflush(stdout);

  // The incremental transfer under way: to whom, and how far.
  xcb_window_t requestor = XCB_NONE;
  xcb_atom_t property = XCB_NONE;
  std::size_t sent = 0;
  while (xcb_generic_event_t* e = xcb_wait_for_event(gConnection)) {
    if ((e->response_type & 0x7F) == XCB_SELECTION_REQUEST) {
      const auto* r = reinterpret_cast<xcb_selection_request_event_t*>(e);
      std::printf("request %s\n", Name(r->target).c_str());
      std::fflush(stdout);
      xcb_selection_notify_event_t n{};
      n.response_type = XCB_SELECTION_NOTIFY;
      n.time = r->time;
      n.requestor = r->requestor;
      n.selection = r->selection;
      n.target = r->target;
      n.property = r->property;
      if (mode == "silent") {
        std::free(e);
        continue;
      } else if (r->target == targets) {
        const xcb_atom_t offered[] = {targets, utf8};
        xcb_change_property(gConnection, XCB_PROP_MODE_REPLACE, r->requestor, r->property, XCB_ATOM_ATOM, 32, 2,
                            offered);
      } else if (r->target != utf8) {
        n.property = XCB_NONE;
      } else if (mode == "plain") {
        Put(r->requestor, r->property, utf8, text.data(), text.size());
      } else {
        const std::uint32_t size = mode == "incr"          ? static_cast<std::uint32_t>(text.size())
                                   : mode == "lower-bound" ? static_cast<std::uint32_t>(text.size() / 16 * 15)
                                   : mode == "false-size"  ? 0xFFFFFFFFu
                                   : mode == "huge-size"   ? 1u << 30
                                                           : 0u;
        // Its deletions tell when the requestor is ready for the next piece.
        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(gConnection, r->requestor, XCB_CW_EVENT_MASK, &events);
        xcb_change_property(gConnection, XCB_PROP_MODE_REPLACE, r->requestor, r->property, incr, 32, 1, &size);
        requestor = r->requestor;
        property = r->property;
        sent = 0;
      }
      xcb_send_event(gConnection, 0, r->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
      xcb_flush(gConnection);
    } else if ((e->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
      const auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
      if (p->window == requestor && p->atom == property && p->state == XCB_PROPERTY_DELETE) {
        if (mode == "endless") sent %= text.size();
        const std::size_t n = std::min(chunk, text.size() - sent);
        Put(requestor, property, utf8, text.data() + sent, n);
        sent += n;
        if (n == 0) requestor = XCB_NONE;  // the empty piece has ended it
        xcb_flush(gConnection);
      }
    }
    std::free(e);
  }
  return 0;
}
