#pragma once
#include <string>

#include "toolz/Toolz.h"

namespace velmora {

// The clipboard's plain text as 8-bit bytes, exactly as its owner offers
// them, up to the first zero byte; the empty text when there is none. Every
// plain-text format counts (UTF8_STRING, text/plain;charset=utf-8, STRING,
// TEXT, text/plain); no other format is looked at.
std::string GetClipboardText();
// The same with each byte widened to one character, as WidenText does, but
// widened as it is read: a large text is never held twice.
Text GetClipboardWideText();

}  // namespace velmora
