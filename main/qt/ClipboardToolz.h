#pragma once
#include <functional>
#include <string>

#include "toolz/Toolz.h"

namespace velmora {

// Called now and then while a slow X11 clipboard owner is awaited, so that
// the window can paint and take signals; false gives the read up, and the
// clipboard then counts as one that cannot be opened (the empty text).
using TClipboardWaiting = std::function<bool()>;

// The clipboard's plain text as 8-bit bytes, exactly as its owner offers
// them, up to the first zero byte; the empty text when there is none. Only
// plain text counts (UTF8_STRING, text/plain;charset=utf-8, STRING, TEXT and
// text/plain), so no other kind of data is ever played. On an X server the
// bytes come from the server itself (X11.h), elsewhere through Qt.
std::string GetClipboardText();
// The same, waiting for the X11 clipboard's owner as told above.
std::string GetClipboardText(const TClipboardWaiting& waiting);
// The same with each byte widened to one character, as WidenText does, but
// widened as it is read: a large text is never held twice.
Text GetClipboardWideText(const TClipboardWaiting& waiting = {});

}  // namespace velmora
