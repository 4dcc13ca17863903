#pragma once
#include <string>

namespace velmora {

// The clipboard's plain text (CF_TEXT) as 8-bit bytes, exactly as its owner
// offers them, up to the first zero byte; the empty text when there is none.
// No other kind of data is ever played.
std::string GetClipboardText();

}  // namespace velmora
