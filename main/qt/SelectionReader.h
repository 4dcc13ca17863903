#pragma once
// The conversation with the X11 clipboard's owner around TSelectionRead: the
// questions put to the X server, which events answer them, the one deadline
// of the whole read, and the bytes as they arrive. The server is reached
// through TX11Server: xcb in X11.cpp, a scripted server with a clock of its
// own in the fuzz target. No X header here.
//
// Kept, rather than Qt's clipboard, for two bad-input rows of
// docs/benchmarks.md ("What each part buys"): an owner that never answers
// costs one deadline with the window painting, not a frozen window; and a
// large text, told or not or falsely told its size, costs about its own
// size in memory, not a multiple, and keeps its bytes.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "main/qt/SelectionTransfer.h"
#include "toolz/Toolz.h"

namespace velmora {

// An owner that does not answer, never ends a transfer or sends without
// end costs a bounded time and memory: the whole read has one deadline,
// each transfer a limit, and the text grows only with the bytes that
// really arrive, whatever size the owner announced.
struct TX11ClipboardOptions {
  // For the whole read, counted from its first request.
  std::chrono::milliseconds Deadline{2000};
  // The most one transfer may bring.
  std::uint64_t Limit = std::uint64_t{1} << 30;
  // Called about every 40 ms once the read has taken 100 ms, so that the
  // caller can paint and take signals meanwhile; false gives the read up.
  std::function<bool()> Waiting;
};

enum class TX11ClipboardRead {
  kRead,        // the text, empty when there is none
  kUnreadable,  // no answer in time, too large, or given up: as a clipboard that cannot be opened
  kNoDisplay,   // no X server to ask
};

namespace selection {

using TWindow = std::uint32_t;
using TClock = std::chrono::steady_clock;

// An event as the reader tells one from another.
struct TEvent {
  enum TKind { kOther, kSelectionNotify, kPropertyNotify };
  TKind Kind = kOther;
  TWindow Window = 0;       // SelectionNotify: the requestor; PropertyNotify: the window
  TAtom Selection = kNone;  // SelectionNotify
  TAtom Target = kNone;     // SelectionNotify
  TAtom Property = kNone;   // SelectionNotify: the property filled (kNone: refused); PropertyNotify: the atom
  bool NewValue = false;    // PropertyNotify: a new value rather than a deletion
};

// One reply to a property read. Value stays valid until the next call.
struct TPropertySlice {
  TAtom Type = kNone;
  std::uint8_t Format = 0;
  std::uint32_t BytesAfter = 0;
  std::string_view Value;
};

// What the reader asks of an X server, one call per request.
class TX11Server {
 public:
  // False: there is no server to talk to.
  virtual bool Connect() = 0;
  // The atoms of count names in one round trip; kNone for a name without an
  // answer.
  virtual void InternAtoms(const char* const* names, std::size_t count, TAtom* atoms) = 0;
  // The window that owns the selection, 0 for none; nothing without an
  // answer.
  virtual std::optional<TWindow> SelectionOwner(TAtom selection) = 0;
  // An input-only window of the reader's own that hears its property changes.
  virtual TWindow CreateWindow() = 0;
  virtual void ConvertSelection(TWindow requestor, TAtom selection, TAtom target, TAtom property) = 0;
  // A slice of longs 32-bit units from offset of the window's property,
  // which goes with its last slice; nothing without an answer.
  virtual std::optional<TPropertySlice> GetProperty(TWindow window, TAtom property, std::uint32_t offset,
                                                    std::uint32_t longs) = 0;
  // The next event that has arrived, if any; never waits.
  virtual std::optional<TEvent> PollEvent() = 0;
  virtual bool Broken() = 0;
  // Until something arrives from the server or milliseconds have passed.
  virtual void Wait(int milliseconds) = 0;
  virtual TClock::time_point Now() = 0;

 protected:
  ~TX11Server() = default;
};

// The bytes gather in blocks of this size, taken from the system one by one.
inline constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

// One read of the CLIPBOARD selection's plain text through server: the
// owner's bytes exactly as it gives them, up to the first zero byte, or
// each byte widened to one character (as WidenText does, without holding
// the bytes beside the text). blockBytes: the size of the blocks the bytes
// gather in (small ones let a test cross many).
TX11ClipboardRead ReadSelection(TX11Server& server, const TX11ClipboardOptions& options, std::string& text,
                                std::size_t blockBytes = kBlockBytes);
TX11ClipboardRead ReadSelection(TX11Server& server, const TX11ClipboardOptions& options, Text& text,
                                std::size_t blockBytes = kBlockBytes);

}  // namespace selection
}  // namespace velmora
