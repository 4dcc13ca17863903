#pragma once
#include <string>

#include "toolz/Toolz.h"

namespace velmora {

// The clipboard's plain text as 8-bit bytes, exactly as its owner offers
// them, up to the first zero byte; the empty text when there is none. Only
// plain text counts, in the platform's plain-text formats (CF_TEXT on
// Windows; UTF8_STRING, text/plain;charset=utf-8, STRING, TEXT and
// text/plain under X11 and Wayland), so no other kind of data is ever
// played.
std::string GetClipboardText();

#ifndef _WIN32
// The same with each byte widened to one character, as WidenText does, but
// widened as it is read: a large text is never held twice. Only this reader
// does that; the Windows window widens after reading, as TShell does by
// default.
Text GetClipboardWideText();
#endif

}  // namespace velmora
