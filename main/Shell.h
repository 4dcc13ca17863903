#pragma once
// What the playing logic needs of the window system. Each window (main/qt,
// main/win32) provides the real thing; tests provide one that records every
// call.

#include <cstdint>
#include <string>

#include "toolz/Toolz.h"

namespace velmora {

class TShell {
 public:
  virtual ~TShell() = default;

  virtual void SetOctaveText(const Text& text) = 0;      // PanelOctave
  virtual void SetInstrumentText(const Text& text) = 0;  // PanelInstrument
  // Dispatches every waiting event, nested inside the caller; never waits.
  virtual void ProcessPendingMessages() = 0;
  // Blocks the thread; nothing the user does is dispatched meanwhile. A
  // shell may answer a screen reader's questions during it.
  virtual void Sleep(std::int32_t milliseconds) = 0;
  // The clipboard's plain text as bytes, or empty.
  virtual std::string GetClipboardText() = 0;
  // The same with each byte widened to one character (WidenText). A shell
  // that can widen while it reads saves holding both copies of a large text.
  virtual Text GetClipboardWideText() { return WidenText(GetClipboardText()); }
};

}  // namespace velmora
