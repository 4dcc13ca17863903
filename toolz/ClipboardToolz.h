#pragma once
#include <string>

namespace velmora {

// The clipboard's plain text as 8-bit bytes, exactly as its owner offers
// them, up to the first zero byte; the empty text when there is none. Every
// plain-text format counts (UTF8_STRING, text/plain;charset=utf-8, STRING,
// TEXT, text/plain); no other format is looked at.
std::string GetClipboardText();

}  // namespace velmora
