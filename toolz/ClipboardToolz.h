#pragma once
#include <string>

namespace velmora {

// The clipboard's plain text as 8-bit bytes, up to the first zero byte; the
// empty text when there is none. Only plain text is looked at.
std::string GetClipboardText();

}  // namespace velmora
