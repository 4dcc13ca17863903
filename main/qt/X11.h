#pragma once
// The X11 clipboard's plain text, read on a connection of its own: the
// owner's bytes exactly as it gives them, up to the first zero byte, with
// no conversion on the way.
//
// An owner that does not answer, never ends a transfer or sends without
// end costs a bounded time and memory: the whole read has one deadline,
// each transfer a limit, and the text grows only with the bytes that
// really arrive, whatever size the owner announced.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "toolz/Toolz.h"

namespace velmora {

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

// The text as bytes, or with each byte widened to one character (as
// WidenText does, without holding the bytes beside the text).
TX11ClipboardRead ReadX11Clipboard(std::string& text, const TX11ClipboardOptions& options = {});
TX11ClipboardRead ReadX11Clipboard(Text& text, const TX11ClipboardOptions& options = {});

}  // namespace velmora
