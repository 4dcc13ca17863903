// The platform's part of Toolz on Windows: its own case mapping, locale
// identifier and number format.

#include "toolz/ToolzPlatform.h"
#include "toolz/Win32.h"

namespace velmora {

namespace {

bool IsSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

// Maps every run of units outside the surrogate range in place. Characters
// beyond the basic plane stay as they are, as on the other platforms (Wine
// would map some of them, Windows' own tables vary by version).
template <typename Map>
Text MapRuns(TextView text, Map map) {
  Text result(text);
  std::size_t i = 0;
  while (i < result.size()) {
    if (IsSurrogate(result[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < result.size() && !IsSurrogate(result[end])) ++end;
    map(reinterpret_cast<wchar_t*>(result.data() + i), static_cast<DWORD>(end - i));
    i = end;
  }
  return result;
}

}  // namespace

std::uint32_t LocaleIdentifier() {
  const LCID id = GetThreadLocale();
  return id == 0 ? kLocaleEnglishUS : static_cast<std::uint32_t>(id);
}

void ResetLocaleIdentifier() { SetThreadLocale(LOCALE_USER_DEFAULT); }

// CharUpperBuffW maps unit by unit, in place, and never changes the length.
Text UpperText(TextView text) { return MapRuns(text, CharUpperBuffW); }

Text LowerText(TextView text) { return MapRuns(text, CharLowerBuffW); }

Text UserThousandsSeparator() {
  // At most three characters and the terminating zero, says the platform.
  wchar_t buffer[8] = {};
  const int length = GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, buffer, 8);
  if (length <= 1) return {};
  return Text(reinterpret_cast<const char16_t*>(buffer), static_cast<std::size_t>(length - 1));
}

}  // namespace velmora
