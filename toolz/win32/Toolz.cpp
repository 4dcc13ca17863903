// The platform's part of Toolz on Windows: the window system's case mapping,
// the thread's locale identifier and the user's number format.

#include "toolz/ToolzPlatform.h"
#include "toolz/win32/Win32.h"

namespace velmora {

namespace {

// CharUpperBuffW and CharLowerBuffW map unit by unit, in place. Characters
// beyond the basic plane stay as they are (Wine would map some of them,
// Windows' own tables vary by version).
template <typename Map>
char32_t MapUnit(char32_t c, Map map) {
  // ASCII maps the same in every language (CharUpper's documentation says
  // so even for Turkish), without a call.
  if (c < 0x80) return c;
  if (c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF)) return c;
  wchar_t unit = static_cast<wchar_t>(c);
  map(&unit, 1);
  return static_cast<char32_t>(unit);
}

}  // namespace

char32_t UpperChar(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - ('a' - 'A');
  return MapUnit(c, CharUpperBuffW);
}

char32_t LowerChar(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + ('a' - 'A');
  return MapUnit(c, CharLowerBuffW);
}

std::uint32_t LocaleIdentifier() {
  const LCID id = GetThreadLocale();
  return id == 0 ? kLocaleEnglishUS : static_cast<std::uint32_t>(id);
}

void ResetLocaleIdentifier() { SetThreadLocale(LOCALE_USER_DEFAULT); }

Text UserThousandsSeparator() {
  // At most three characters and the terminating zero, says the platform.
  wchar_t buffer[8] = {};
  const int length = GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, buffer, 8);
  if (length <= 1) return {};
  return Text(reinterpret_cast<const char16_t*>(buffer), static_cast<std::size_t>(length - 1));
}

}  // namespace velmora
