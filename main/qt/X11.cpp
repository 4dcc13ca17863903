// One file on purpose, though longer than most: every X11 call of the window
// is here, so that no other file includes an X header. Most of it is the
// clipboard's transfer.

#include "main/qt/X11.h"

#include <QGuiApplication>

#if defined(VELMORA_HAVE_X11)
#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <QtGui/qguiapplication_platform.h>
#endif

#if defined(VELMORA_HAVE_XCB)
#include <poll.h>
#include <sys/mman.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "main/qt/SelectionTransfer.h"
#endif

namespace velmora {

namespace {

// Only Qt's xcb platform talks to an X server; under Wayland (or XWayland
// through another plugin) and offscreen there is none to ask.
[[maybe_unused]] bool OnX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

#if defined(VELMORA_HAVE_X11)
// The window's own connection to the X server, or null.
Display* QtDisplay() {
  if (!OnX11()) return nullptr;
  auto* native = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return native ? native->display() : nullptr;
}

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
  if (display == nullptr || keycode < 8 || keycode > 255) return 0;
  XkbDescPtr xkb = XkbGetMap(display, XkbKeySymsMask, XkbUseCoreKbd);
  if (xkb == nullptr) return 0;
  char letter = 0;
  const auto code = static_cast<KeyCode>(keycode);
  if (code >= xkb->min_key_code && code <= xkb->max_key_code) {
    const int groups = XkbKeyNumGroups(xkb, code);
    for (int group = 0; group < groups && letter == 0; ++group)
      letter = LatinLetterOfKeysym(XkbKeySymEntry(xkb, code, 0, group));
  }
  XkbFreeKeyboard(xkb, 0, True);
  return letter;
#else
  return 0;
#endif
}

bool KeymapHasNoLatinLetter() {
#if defined(VELMORA_HAVE_X11)
  Display* display = QtDisplay();
  if (display == nullptr) return false;
  XkbDescPtr xkb = XkbGetMap(display, XkbKeySymsMask, XkbUseCoreKbd);
  if (xkb == nullptr) return false;
  bool latin = false;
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
  return static_cast<const xcb_destroy_notify_event_t*>(message)->window == window;
#else
  return false;
#endif
}

// --- Clipboard ----------------------------------------------------------------

#if defined(VELMORA_HAVE_XCB)
namespace {

using Clock = std::chrono::steady_clock;
using selection::TAtom;

// A read that takes longer than a moment lets the caller paint and take
// signals, about 25 times a second.
constexpr std::chrono::milliseconds kMoment{100};
constexpr std::chrono::milliseconds kWaitingEvery{40};

template <typename T>
using TReply = std::unique_ptr<T, decltype(&std::free)>;
template <typename T>
TReply<T> Own(T* reply) {
  return TReply<T>(reply, &std::free);
}

// The bytes as they arrive, in blocks mapped from the system one by one.
// Nothing is copied as the text grows, and each block goes back to the
// system as soon as the finished text holds its bytes: a text of n bytes
// costs at most its own size and n more on the way, whether the owner told
// its size, told too little or too much.
class TByteBlocks final : public selection::TTextSink {
 public:
  static constexpr std::size_t kBlock = std::size_t{1} << 20;

  TByteBlocks() = default;
  ~TByteBlocks() {
    for (char* block : blocks_) Release(block);
  }
  TByteBlocks(const TByteBlocks&) = delete;
  TByteBlocks& operator=(const TByteBlocks&) = delete;

  void Append(const char* bytes, std::size_t count) override {
    while (count > 0) {
      if (blocks_.empty() || used_ == kBlock) {
        void* block = ::mmap(nullptr, kBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) throw std::bad_alloc();
        blocks_.push_back(static_cast<char*>(block));
        used_ = 0;
      }
      const std::size_t take = std::min(count, kBlock - used_);
      std::memcpy(blocks_.back() + used_, bytes, take);
      used_ += take;
      size_ += take;
      bytes += take;
      count -= take;
    }
  }

  // Moves the bytes into the text, each byte one character.
  template <typename TextType>
  void MoveTo(TextType& text) {
    text.clear();
    // Reserved, not resized: the text's pages are touched only as they fill.
    text.reserve(size_);
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
      const std::size_t count = i + 1 == blocks_.size() ? used_ : kBlock;
      AppendTo(text, blocks_[i], count);
      Release(std::exchange(blocks_[i], nullptr));
    }
    blocks_.clear();
    used_ = size_ = 0;
  }

 private:
  static void Release(char* block) {
    if (block != nullptr) ::munmap(block, kBlock);
  }
  static void AppendTo(std::string& text, const char* bytes, std::size_t count) { text.append(bytes, count); }
  static void AppendTo(Text& text, const char* bytes, std::size_t count) {
    char16_t wide[4096];
    while (count > 0) {
      const std::size_t take = std::min(count, std::size(wide));
      for (std::size_t i = 0; i < take; ++i) wide[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]));
      text.append(wide, take);
      bytes += take;
      count -= take;
    }
  }

  std::vector<char*> blocks_;
  std::size_t used_ = 0;  // in the last block
  std::size_t size_ = 0;
};

// One conversation with the clipboard's owner: does what the transfer
// asks, on a connection and a window of its own, and keeps the time.
class TX11Read {
 public:
  explicit TX11Read(const TX11ClipboardOptions& options)
      : options_(options), start_(Clock::now()), deadline_(start_ + options.Deadline), lastWaiting_(start_) {}
  ~TX11Read() {
    if (connection_ == nullptr) return;
    if (window_ != 0) xcb_destroy_window(connection_, window_);
    xcb_disconnect(connection_);
  }
  TX11Read(const TX11Read&) = delete;
  TX11Read& operator=(const TX11Read&) = delete;

  TX11ClipboardRead Run(TByteBlocks& bytes) {
    connection_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection_)) return TX11ClipboardRead::kNoDisplay;
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    if (screens.rem == 0) return TX11ClipboardRead::kNoDisplay;

    // All names in one round trip.
    constexpr std::size_t kFirstFormat = 4;
    const char* names[kFirstFormat + selection::kTextFormats.size()] = {"CLIPBOARD", "TARGETS", "INCR",
                                                                        "VELMORA_SELECTION"};
    std::copy(selection::kTextFormats.begin(), selection::kTextFormats.end(), names + kFirstFormat);
    xcb_intern_atom_cookie_t cookies[std::size(names)];
    for (std::size_t i = 0; i < std::size(names); ++i)
      cookies[i] = xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(names[i])), names[i]);
    TAtom atoms[std::size(names)];
    for (std::size_t i = 0; i < std::size(names); ++i) {
      const auto reply = Own(xcb_intern_atom_reply(connection_, cookies[i], nullptr));
      atoms[i] = reply ? reply->atom : selection::kNone;
    }
    // No answer from the server: the connection broke on the way, which
    // counts as a clipboard that cannot be opened.
    if (atoms[0] == selection::kNone || atoms[3] == selection::kNone) return TX11ClipboardRead::kUnreadable;
    clipboard_ = atoms[0];
    property_ = atoms[3];
    selection::TAtoms wanted;
    wanted.Targets = atoms[1];
    wanted.Incr = atoms[2];
    std::copy(atoms + kFirstFormat, atoms + std::size(atoms), wanted.Text.begin());

    {
      const auto owner =
          Own(xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, clipboard_), nullptr));
      if (!owner) return TX11ClipboardRead::kUnreadable;
      if (owner->owner == XCB_NONE) return TX11ClipboardRead::kRead;
    }
    window_ = xcb_generate_id(connection_);
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screens.data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, screens.data->root_visual, XCB_CW_EVENT_MASK, &events);

    selection::TSelectionRead read(wanted, bytes, options_.Limit);
    while (read.Result() == selection::TResult::kReading) {
      if (!KeepGoing()) {
        read.GiveUp();
        break;
      }
      const selection::TAction action = read.Next();
      switch (action.Step) {
        case selection::TStep::kConvert: Convert(read, action.Target); break;
        case selection::TStep::kReadProperty: ReadProperty(read, action.Offset); break;
        case selection::TStep::kAwaitNewValue:
          if (WaitForNewValue()) {
            read.NewValue();
          } else {
            read.GiveUp();
          }
          break;
        case selection::TStep::kFinished: break;
      }
    }
    return read.Result() == selection::TResult::kUnreadable ? TX11ClipboardRead::kUnreadable : TX11ClipboardRead::kRead;
  }

 private:
  void Convert(selection::TSelectionRead& read, TAtom target) {
    xcb_convert_selection(connection_, window_, clipboard_, target, property_, XCB_CURRENT_TIME);
    xcb_flush(connection_);
    TReply<xcb_generic_event_t> event = WaitFor([this, target](const xcb_generic_event_t& e) {
      if ((e.response_type & 0x7F) != XCB_SELECTION_NOTIFY) return false;
      const auto& notify = reinterpret_cast<const xcb_selection_notify_event_t&>(e);
      // An answer to an earlier question is not this one's.
      return notify.requestor == window_ && notify.selection == clipboard_ && notify.target == target;
    });
    if (!event) {
      read.GiveUp();
      return;
    }
    read.Converted(reinterpret_cast<const xcb_selection_notify_event_t*>(event.get())->property);
  }

  void ReadProperty(selection::TSelectionRead& read, std::uint32_t offset) {
    // The property goes once its last slice has been read.
    const auto reply =
        Own(xcb_get_property_reply(connection_,
                                   xcb_get_property(connection_, 1, window_, property_, XCB_GET_PROPERTY_TYPE_ANY,
                                                    offset, selection::TSelectionRead::kSliceLongs),
                                   nullptr));
    if (!reply) {
      read.GiveUp();
      return;
    }
    const int length = xcb_get_property_value_length(reply.get());
    read.PropertyRead(reply->type, reply->format, reply->bytes_after,
                      std::string_view(static_cast<const char*>(xcb_get_property_value(reply.get())),
                                       static_cast<std::size_t>(std::max(length, 0))));
  }

  bool WaitForNewValue() {
    return WaitFor([this](const xcb_generic_event_t& e) {
             if ((e.response_type & 0x7F) != XCB_PROPERTY_NOTIFY) return false;
             const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(e);
             return notify.window == window_ && notify.atom == property_ && notify.state == XCB_PROPERTY_NEW_VALUE;
           }) != nullptr;
  }

  // Whether the read goes on: the deadline has not passed, and the caller,
  // asked now and then, still waits.
  bool KeepGoing() {
    const Clock::time_point now = Clock::now();
    if (now >= deadline_) return false;
    if (options_.Waiting && now - start_ >= kMoment && now - lastWaiting_ >= kWaitingEvery) {
      lastWaiting_ = now;
      if (!options_.Waiting()) return false;
    }
    return true;
  }

  // How long nothing needs doing but waiting for the server.
  int QuietMilliseconds() const {
    Clock::time_point wake = deadline_;
    if (options_.Waiting) wake = std::min(wake, std::max(start_ + kMoment, lastWaiting_ + kWaitingEvery));
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now()).count();
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, 1000));
  }

  // The next event that `match` accepts, or null when the read ends first.
  template <typename Match>
  TReply<xcb_generic_event_t> WaitFor(Match match) {
    for (;;) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        TReply<xcb_generic_event_t> owned = Own(event);
        if (match(*event)) return owned;
      }
      if (xcb_connection_has_error(connection_) || !KeepGoing()) return Own<xcb_generic_event_t>(nullptr);
      pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
      ::poll(&fd, 1, QuietMilliseconds());
    }
  }

  const TX11ClipboardOptions& options_;
  const Clock::time_point start_;
  const Clock::time_point deadline_;
  Clock::time_point lastWaiting_;
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t window_ = 0;
  TAtom clipboard_ = selection::kNone;
  TAtom property_ = selection::kNone;
};

template <typename TextType>
TX11ClipboardRead ReadInto(TextType& text, const TX11ClipboardOptions& options) {
  text.clear();
  try {
    TByteBlocks bytes;
    const TX11ClipboardRead result = TX11Read(options).Run(bytes);
    if (result == TX11ClipboardRead::kRead) bytes.MoveTo(text);
    return result;
  } catch (const std::bad_alloc&) {
    // More than the memory there is: as a clipboard that cannot be opened.
    TextType().swap(text);
    return TX11ClipboardRead::kUnreadable;
  }
}

}  // namespace

TX11ClipboardRead ReadX11Clipboard(std::string& text, const TX11ClipboardOptions& options) {
  return ReadInto(text, options);
}

TX11ClipboardRead ReadX11Clipboard(Text& text, const TX11ClipboardOptions& options) { return ReadInto(text, options); }
#else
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
