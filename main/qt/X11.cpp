// One file on purpose: every X11 call of the window is here, so that no
// other file includes an X header. The clipboard's conversation itself lies
// in SelectionReader.cpp; this holds the xcb calls it makes.

#include "main/qt/X11.h"

#include <QGuiApplication>

#if defined(VELMORA_HAVE_X11)
#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <QtGui/qguiapplication_platform.h>
#endif

#if defined(VELMORA_HAVE_XCB)
#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>
#endif

namespace velmora {

namespace {

// Only Qt's xcb platform talks to an X server; under Wayland (or XWayland
// through another plugin) and offscreen there is none to ask.
[[maybe_unused]] bool OnX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

#if defined(VELMORA_HAVE_X11)
// The window's own connection to the X server, or null.
Display* QtDisplay() {
  // The connection stays Qt's: callers use it and must not close it.
  if (!OnX11()) return nullptr;
  auto* native = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return native ? native->display() : nullptr;
}

// Folds both cases to the capital: XK_c and XK_C both give 'C'. Keysyms outside these two ranges,
// accented letters and digits among them, give 0, which callers read as no letter.
char LatinLetterOfKeysym(KeySym sym) {
  if (sym >= XK_a && sym <= XK_z) return static_cast<char>('A' + (sym - XK_a));
  if (sym >= XK_A && sym <= XK_Z) return static_cast<char>('A' + (sym - XK_A));
  return 0;
}
#endif

}  // namespace

// --- Keyboard ---------------------------------------------------------------

void UseDetectableAutoRepeat() {
#if defined(VELMORA_HAVE_X11)
  // The setting holds per client connection, so it has to be made on Qt's own, where the key
  // events arrive. The null argument means that whether the server supports it is not asked.
  if (Display* display = QtDisplay()) XkbSetDetectableAutoRepeat(display, True, nullptr);
#endif
}

std::optional<std::bitset<256>> KeysHeldNow() {
#if defined(VELMORA_HAVE_X11)
  Display* display = QtDisplay();
  if (display == nullptr) return std::nullopt;
  char keys[32] = {};
  XQueryKeymap(display, keys);
  std::bitset<256> held;
  // The server fills 32 bytes with one bit per key code, lowest bit first: code 38 is bit 6 of
  // byte 4.
  for (std::size_t code = 0; code < held.size(); ++code)
    held[code] = (static_cast<unsigned char>(keys[code / 8]) >> (code % 8)) & 1;
  return held;
#else
  return std::nullopt;
#endif
}

char LatinLetterInKeymap([[maybe_unused]] std::uint32_t keycode) {
#if defined(VELMORA_HAVE_X11)
  Display* display = QtDisplay();
  // X11 key codes run from 8 to 255. The range is checked before the cast to the one-byte KeyCode
  // below, which would turn 264 into 8.
  if (display == nullptr || keycode < 8 || keycode > 255) return 0;
  // Fetches a fresh copy of the key symbols alone, which this function owns and has to free.
  XkbDescPtr xkb = XkbGetMap(display, XkbKeySymsMask, XkbUseCoreKbd);
  if (xkb == nullptr) return 0;
  char letter = 0;
  const auto code = static_cast<KeyCode>(keycode);
  // The keymap's own range can be narrower than 8 to 255, and the Xkb macros index its arrays by
  // code without a check.
  if (code >= xkb->min_key_code && code <= xkb->max_key_code) {
    const int groups = XkbKeyNumGroups(xkb, code);
    // Looks at the unshifted level of each group in turn and stops at the first letter: a key with
    // a Cyrillic letter in group 0 and XK_q in group 1 gives 'Q'.
    for (int group = 0; group < groups && letter == 0; ++group)
      letter = LatinLetterOfKeysym(XkbKeySymEntry(xkb, code, 0, group));
  }
  // True frees the whole description, whatever the mask says.
  XkbFreeKeyboard(xkb, 0, True);
  return letter;
#else
  return 0;
#endif
}

// True only when a keymap was read and the unshifted level of its keys held no letter; a missing
// display or a failed fetch answers false.
bool KeymapHasNoLatinLetter() {
#if defined(VELMORA_HAVE_X11)
  Display* display = QtDisplay();
  if (display == nullptr) return false;
  XkbDescPtr xkb = XkbGetMap(display, XkbKeySymsMask, XkbUseCoreKbd);
  if (xkb == nullptr) return false;
  bool latin = false;
  // The counter is an int because max_key_code can be 255: a one-byte KeyCode would wrap to 0 and
  // the loop might not end.
  for (int code = xkb->min_key_code; code <= xkb->max_key_code && !latin; ++code) {
    const auto key = static_cast<KeyCode>(code);
    for (int group = 0; group < XkbKeyNumGroups(xkb, key) && !latin; ++group)
      latin = LatinLetterOfKeysym(XkbKeySymEntry(xkb, key, 0, group)) != 0;
  }
  XkbFreeKeyboard(xkb, 0, True);
  return !latin;
#else
  return false;
#endif
}

// --- The window's events ------------------------------------------------------

bool IsX11FocusIn([[maybe_unused]] const QByteArray& eventType, [[maybe_unused]] const void* message) {
#if defined(VELMORA_HAVE_XCB)
  // The type is checked before the cast, as only under this name does the message point to an xcb
  // event. The mask below drops the sent-by-client bit, so 0x89 counts as 9, XCB_FOCUS_IN, just
  // like 9 itself.
  if (eventType != "xcb_generic_event_t" || message == nullptr) return false;
  return (static_cast<const xcb_generic_event_t*>(message)->response_type & 0x7F) == XCB_FOCUS_IN;
#else
  return false;
#endif
}

bool IsX11FocusOut([[maybe_unused]] const QByteArray& eventType, [[maybe_unused]] const void* message) {
#if defined(VELMORA_HAVE_XCB)
  if (eventType != "xcb_generic_event_t" || message == nullptr) return false;
  if ((static_cast<const xcb_generic_event_t*>(message)->response_type & 0x7F) != XCB_FOCUS_OUT) return false;
  // Sent as well when only the pointer's window changes, or the focus moves
  // inside this window.
  const std::uint8_t detail = static_cast<const xcb_focus_out_event_t*>(message)->detail;
  return detail != XCB_NOTIFY_DETAIL_POINTER && detail != XCB_NOTIFY_DETAIL_INFERIOR;
#else
  return false;
#endif
}

bool IsX11DestroyOf([[maybe_unused]] const QByteArray& eventType, [[maybe_unused]] const void* message,
                    [[maybe_unused]] std::uintptr_t window) {
#if defined(VELMORA_HAVE_XCB)
  if (eventType != "xcb_generic_event_t" || message == nullptr) return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  if ((event->response_type & 0x7F) != XCB_DESTROY_NOTIFY) return false;
  // The event's window field names what was destroyed, while its event field names the window the
  // notice was selected on. Comparing the former keeps a destroyed child from passing for the
  // window itself.
  return static_cast<const xcb_destroy_notify_event_t*>(message)->window == window;
#else
  return false;
#endif
}

// --- Clipboard ----------------------------------------------------------------

#if defined(VELMORA_HAVE_XCB)
namespace {

using selection::TAtom;

// xcb hands out replies and events allocated with malloc, which the caller must release with free,
// not delete.
template <typename T>
using TReply = std::unique_ptr<T, decltype(&std::free)>;
// Takes ownership and deduces the type. A null reply, xcb's sign of failure, gives an empty
// pointer for which free is not called.
template <typename T>
TReply<T> Own(T* reply) {
  return TReply<T>(reply, &std::free);
}

// The reader's X server: a connection and a window of its own, so that the
// window's connection never sees the transfer's events.
class TXcbServer final : public selection::TX11Server {
 public:
  // Opens nothing: Connect must succeed before the other calls, which use its connection and, for
  // CreateWindow, its root and visual.
  TXcbServer() = default;
  // xcb_connect returns an object even when it fails, so null means that Connect was never called,
  // and a failed connection still has to be disconnected here. The window goes first, while there
  // is a connection to send the request on.
  ~TXcbServer() {
    if (connection_ == nullptr) return;
    if (window_ != 0) xcb_destroy_window(connection_, window_);
    xcb_disconnect(connection_);
  }
  // A copy would disconnect the same connection twice.
  TXcbServer(const TXcbServer&) = delete;
  TXcbServer& operator=(const TXcbServer&) = delete;

  // The null name takes the display from the DISPLAY environment variable. The first screen serves
  // whichever one DISPLAY prefers, as selections belong to the whole server and not to a screen.
  bool Connect() override {
    connection_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection_)) return false;
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    if (screens.rem == 0) return false;
    root_ = screens.data->root;
    visual_ = screens.data->root_visual;
    return true;
  }

  void InternAtoms(const char* const* names, std::size_t count, TAtom* atoms) override {
    // All requests go out before the first reply is awaited, so the atoms cost about one roundtrip
    // together instead of one each. A lookup that fails puts kNone in its own place and leaves the
    // others in order.
    std::vector<xcb_intern_atom_cookie_t> cookies(count);
    for (std::size_t i = 0; i < count; ++i)
      cookies[i] = xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(names[i])), names[i]);
    for (std::size_t i = 0; i < count; ++i) {
      const auto reply = Own(xcb_intern_atom_reply(connection_, cookies[i], nullptr));
      atoms[i] = reply ? reply->atom : selection::kNone;
    }
  }

  std::optional<selection::TWindow> SelectionOwner(TAtom selection) override {
    const auto owner =
        Own(xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, selection), nullptr));
    // No value means that the question failed; a window of 0 is a valid answer and means that
    // nobody owns the selection.
    if (!owner) return std::nullopt;
    return owner->owner;
  }

  // The window is never mapped and only receives the transfer. It must select property changes to
  // hear of data written to it, while the owner's SelectionNotify arrives without any mask. Its id
  // is kept for the destructor.
  selection::TWindow CreateWindow() override {
    window_ = xcb_generate_id(connection_);
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, root_, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      visual_, XCB_CW_EVENT_MASK, &events);
    return window_;
  }

  void ConvertSelection(selection::TWindow requestor, TAtom selection, TAtom target, TAtom property) override {
    xcb_convert_selection(connection_, requestor, selection, target, property, XCB_CURRENT_TIME);
    // xcb buffers requests, and the poll in Wait does not send them: without the flush the owner
    // might never be asked.
    xcb_flush(connection_);
  }

  // The slice's bytes point into reply_, so they hold only until the next GetProperty or the end
  // of this object. Offset and length count units of four bytes: offset 2 starts at byte 8.
  std::optional<selection::TPropertySlice> GetProperty(selection::TWindow window, TAtom property, std::uint32_t offset,
                                                       std::uint32_t longs) override {
    // Deleted once its last slice has been read.
    reply_ = Own(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, offset, longs),
        nullptr));
    if (!reply_) return std::nullopt;
    // Already in bytes, whatever the format: three items of format 32 give 12.
    const int length = xcb_get_property_value_length(reply_.get());
    return selection::TPropertySlice{reply_->type, reply_->format, reply_->bytes_after,
                                     std::string_view(static_cast<const char*>(xcb_get_property_value(reply_.get())),
                                                      static_cast<std::size_t>(std::max(length, 0)))};
  }

  // Does not block: no value means that no event is waiting. An event of another kind, or an error
  // reply (type 0), comes back as a default TEvent instead, so a caller can tell it from an empty
  // queue and go on draining.
  std::optional<selection::TEvent> PollEvent() override {
    const TReply<xcb_generic_event_t> event = Own(xcb_poll_for_event(connection_));
    if (!event) return std::nullopt;
    selection::TEvent decoded;
    // The top bit marks an event that a client sent (the owner's answer).
    switch (event->response_type & 0x7F) {
      case XCB_SELECTION_NOTIFY: {
        const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
        decoded = {selection::TEvent::kSelectionNotify,
                   notify->requestor,
                   notify->selection,
                   notify->target,
                   notify->property,
                   false};
        break;
      }
      case XCB_PROPERTY_NOTIFY: {
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
        // The changed property's atom goes into the property field. The last value tells data
        // written from a deletion, which our own reads cause as well.
        decoded = {
            selection::TEvent::kPropertyNotify,     notify->window, selection::kNone, selection::kNone, notify->atom,
            notify->state == XCB_PROPERTY_NEW_VALUE};
        break;
      }
      default: break;
    }
    return decoded;
  }

  bool Broken() override { return xcb_connection_has_error(connection_) != 0; }

  // Returns early when data arrives or a signal interrupts it, and does not say which. Events that
  // xcb has already read into its queue do not wake the poll, so PollEvent must be drained first.
  void Wait(int milliseconds) override {
    pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
    ::poll(&fd, 1, milliseconds);
  }

  selection::TClock::time_point Now() override { return selection::TClock::now(); }

 private:
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_visualid_t visual_ = 0;
  xcb_window_t window_ = 0;
  TReply<xcb_get_property_reply_t> reply_ = Own<xcb_get_property_reply_t>(nullptr);
};

}  // namespace

// The connection lives for this one call: the server's destructor closes it on return, whatever
// the result.
TX11ClipboardRead ReadX11Clipboard(std::string& text, const TX11ClipboardOptions& options) {
  TXcbServer server;
  return selection::ReadSelection(server, options, text);
}

TX11ClipboardRead ReadX11Clipboard(Text& text, const TX11ClipboardOptions& options) {
  TXcbServer server;
  return selection::ReadSelection(server, options, text);
}
#else
// The text is cleared so that the caller's old contents cannot pass for the clipboard's.
TX11ClipboardRead ReadX11Clipboard(std::string& text, const TX11ClipboardOptions&) {
  text.clear();
  return TX11ClipboardRead::kNoDisplay;
}

TX11ClipboardRead ReadX11Clipboard(Text& text, const TX11ClipboardOptions&) {
  text.clear();
  return TX11ClipboardRead::kNoDisplay;
}
#endif

}  // namespace velmora
