#include "toolz/ClipboardToolz.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <optional>

#if defined(VELMORA_HAVE_XCB)
#include <poll.h>
#include <algorithm>
#include <type_traits>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#endif

namespace velmora {
namespace {

template <typename TextType>
void CutAtZero(TextType& text) {
  if (const std::size_t end = text.find(typename TextType::value_type(0)); end != TextType::npos) text.resize(end);
}

// Bytes as they come, into either form of text, or only counted.
struct TByteCount {
  std::size_t bytes = 0;
  void reserve(std::size_t) {}
  std::size_t size() const { return bytes; }
};
void Append(TByteCount& count, const char*, std::size_t bytes) { count.bytes += bytes; }
void Append(std::string& text, const char* bytes, std::size_t count) { text.append(bytes, count); }
void Append(Text& text, const char* bytes, std::size_t count) {
  const std::size_t before = text.size();
  text.resize(before + count);
  for (std::size_t i = 0; i < count; ++i) text[before + i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]));
}

// Through Qt's clipboard: in the program's own process (offscreen, or when
// it owns the clipboard) and on window systems other than X11.
std::string ReadQtClipboard(const QMimeData& data) {
  // "text/plain" first: for a text set in this process Qt gives its bytes.
  for (const char* format : {"text/plain", "text/plain;charset=utf-8", "UTF8_STRING", "STRING", "TEXT"}) {
    const QString name = QString::fromLatin1(format);
    if (!data.hasFormat(name)) continue;
    const QByteArray bytes = data.data(name);
    std::string text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    CutAtZero(text);
    return text;
  }
  return {};
}

#if defined(VELMORA_HAVE_XCB)
// In the order they are asked for: UTF-8 first, as most owners offer it.
constexpr const char* kTextFormats[] = {"UTF8_STRING", "text/plain;charset=utf-8", "STRING", "TEXT", "text/plain"};

// Qt's X11 clipboard turns UTF8_STRING and STRING into a QString and back
// into UTF-8: bytes that are no UTF-8 change, and 50 MB of them take ten
// times that much memory on the way. This reads the selection's bytes on a
// connection of its own, without any conversion.
class TX11Selection {
 public:
  TX11Selection() : connection_(xcb_connect(nullptr, nullptr)) {}
  ~TX11Selection() {
    if (window_ != 0) xcb_destroy_window(connection_, window_);
    xcb_disconnect(connection_);
  }
  TX11Selection(const TX11Selection&) = delete;
  TX11Selection& operator=(const TX11Selection&) = delete;

  template <typename TextType>
  std::optional<TextType> ReadText() {
    if (xcb_connection_has_error(connection_) || !Open()) return std::nullopt;
    const xcb_atom_t clipboard = Atom("CLIPBOARD");
    {
      std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
          xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, clipboard), nullptr),
          &std::free);
      if (!owner || owner->owner == XCB_NONE) return TextType();
    }
    std::vector<xcb_atom_t> wanted;
    for (const char* format : kTextFormats) wanted.push_back(Atom(format));
    // Ask for the formats on offer; an owner that does not tell is asked
    // for each text format in turn.
    std::vector<xcb_atom_t> offered;
    if (std::optional<std::string> targets = Convert<std::string>(clipboard, Atom("TARGETS"))) {
      offered.resize(targets->size() / sizeof(xcb_atom_t));
      std::memcpy(offered.data(), targets->data(), offered.size() * sizeof(xcb_atom_t));
    }
    for (const xcb_atom_t format : wanted) {
      if (!offered.empty() && std::find(offered.begin(), offered.end(), format) == offered.end()) continue;
      if (std::optional<TextType> text = Convert<TextType>(clipboard, format)) return text;
    }
    return TextType();
  }

 private:
  using Clock = std::chrono::steady_clock;
  // As long as Qt waits for a clipboard owner; per step of a long transfer.
  static constexpr std::chrono::milliseconds kTimeout{5000};

  bool Open() {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    if (screens.rem == 0) return false;
    window_ = xcb_generate_id(connection_);
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screens.data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, screens.data->root_visual, XCB_CW_EVENT_MASK, &events);
    property_ = Atom("VELMORA_SELECTION");
    return true;
  }

  xcb_atom_t Atom(const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : XCB_NONE;
  }

  // The next event that `match` accepts, or null when the time is up.
  template <typename Match>
  xcb_generic_event_t* WaitFor(Match match) {
    const Clock::time_point deadline = Clock::now() + kTimeout;
    for (;;) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        if (match(event)) return event;
        std::free(event);
      }
      if (xcb_connection_has_error(connection_)) return nullptr;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return nullptr;
      pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
      ::poll(&fd, 1, static_cast<int>(left));
    }
  }

  // Reads and deletes the property, appending its bytes; gives its type.
  // Read in slices: a reply as large as the property would be held beside
  // the text being built.
  template <typename TextType>
  bool TakeProperty(TextType& out, xcb_atom_t& type) {
    constexpr std::uint32_t kSliceLongs = 64 * 1024;  // 256 KiB
    {
      // Its size first, so that the text grows once.
      std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> size(
          xcb_get_property_reply(
              connection_, xcb_get_property(connection_, 0, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
              nullptr),
          &std::free);
      if (size && size->format == 8) out.reserve(out.size() + size->bytes_after);
    }
    for (std::uint32_t offset = 0;;) {
      // The property goes once its last slice has been read.
      std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
          xcb_get_property_reply(connection_,
                                 xcb_get_property(connection_, 1, window_, property_, XCB_GET_PROPERTY_TYPE_ANY,
                                                  offset, kSliceLongs),
                                 nullptr),
          &std::free);
      if (!reply) return false;
      type = reply->type;
      const int length = xcb_get_property_value_length(reply.get());
      Append(out, static_cast<const char*>(xcb_get_property_value(reply.get())), static_cast<std::size_t>(length));
      if (reply->bytes_after == 0 || length <= 0) return true;
      offset += static_cast<std::uint32_t>(length) / 4;
    }
  }

  // `expected`: the size a first transfer counted, when the owner tells none.
  template <typename TextType>
  std::optional<TextType> Convert(xcb_atom_t selection, xcb_atom_t target, std::size_t expected = 0) {
    xcb_convert_selection(connection_, window_, selection, target, property_, XCB_CURRENT_TIME);
    xcb_flush(connection_);
    xcb_generic_event_t* event = WaitFor([this](xcb_generic_event_t* e) {
      return (e->response_type & 0x7F) == XCB_SELECTION_NOTIFY &&
             reinterpret_cast<xcb_selection_notify_event_t*>(e)->requestor == window_;
    });
    if (event == nullptr) return std::nullopt;
    const xcb_atom_t property = reinterpret_cast<xcb_selection_notify_event_t*>(event)->property;
    std::free(event);
    if (property == XCB_NONE) return std::nullopt;  // refused

    std::string first;
    xcb_atom_t type = XCB_NONE;
    if (!TakeProperty(first, type)) return std::nullopt;
    if (type != Atom("INCR")) {
      TextType whole;
      Append(whole, first.data(), first.size());
      return whole;
    }

    // A large selection comes in pieces, each announced by a new value of
    // the property; an empty piece ends it. The first value is a lower
    // bound of the whole size.
    std::uint32_t size = 0;
    if (first.size() >= 4) std::memcpy(&size, first.data(), 4);
    if (size == 0 && expected == 0 && !std::is_same_v<TextType, TByteCount>) {
      // No size given (xclip gives none): a text grown piece by piece would
      // briefly be held twice at each step. Count the bytes of this
      // transfer, then take them in a second one.
      TByteCount count;
      if (!ReceiveIncrements(count)) return std::nullopt;
      if (count.bytes == 0) return TextType();
      return Convert<TextType>(selection, target, count.bytes);
    }
    TextType whole;
    whole.reserve(std::max<std::size_t>(size, expected));
    if (!ReceiveIncrements(whole)) return std::nullopt;
    return whole;
  }

  // The pieces of an incremental transfer that has begun, up to the empty
  // one that ends it.
  template <typename TextType>
  bool ReceiveIncrements(TextType& whole) {
    xcb_atom_t type = XCB_NONE;
    for (;;) {
      xcb_generic_event_t* event = WaitFor([this](xcb_generic_event_t* e) {
        if ((e->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) return false;
        const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(e);
        return notify->window == window_ && notify->atom == property_ && notify->state == XCB_PROPERTY_NEW_VALUE;
      });
      if (event == nullptr) return false;
      std::free(event);
      const std::size_t before = whole.size();
      if (!TakeProperty(whole, type)) return false;
      if (whole.size() == before) return true;
    }
  }

  xcb_connection_t* connection_;
  xcb_window_t window_ = 0;
  xcb_atom_t property_ = XCB_NONE;
};
#endif

}  // namespace

namespace {

template <typename TextType, typename Widen>
TextType ReadClipboard(Widen widen) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) return {};
#if defined(VELMORA_HAVE_XCB)
  if (QGuiApplication::platformName() == QLatin1String("xcb") && !clipboard->ownsClipboard()) {
    // Qt's own reading is left only for a display this cannot reach.
    if (std::optional<TextType> text = TX11Selection().ReadText<TextType>()) {
      CutAtZero(*text);
      return std::move(*text);
    }
  }
#endif
  const QMimeData* data = clipboard->mimeData(QClipboard::Clipboard);
  return data ? widen(ReadQtClipboard(*data)) : TextType();
}

}  // namespace

std::string GetClipboardText() {
  return ReadClipboard<std::string>([](std::string bytes) { return bytes; });
}

Text GetClipboardWideText() {
  return ReadClipboard<Text>([](const std::string& bytes) { return WidenText(bytes); });
}

}  // namespace velmora
