// The platform's part of Toolz on POSIX systems: Unicode's case mapping, and
// the locale identifier and the number format from the locale environment,
// read anew at every call.

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>

#include "toolz/CaseTables.h"
#include "toolz/ToolzPlatform.h"

namespace velmora {

namespace {

// POSIX locale names look like language[_territory][.codeset][@modifier].
bool IsSwedishSwedenLocaleName(std::string_view name) {
  const std::size_t end = name.find_first_of(".@");
  if (end != std::string_view::npos) name = name.substr(0, end);
  return name == "sv_SE";
}

std::string_view FirstNonEmptyEnvironment(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

template <std::size_t N>
char32_t MapCase(const casetables::TCaseRange (&table)[N], char32_t c) {
  const casetables::TCaseRange* end = table + N;
  const casetables::TCaseRange* range =
      std::upper_bound(table, end, c, [](char32_t code, const casetables::TCaseRange& r) { return code < r.First; });
  if (range == table) return c;
  --range;
  if (c > range->Last || (c - range->First) % range->Stride != 0) return c;
  return static_cast<char32_t>(static_cast<std::int64_t>(c) + range->Delta);
}

}  // namespace

char32_t UpperChar(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
  return MapCase(casetables::kUpper, c);
}

char32_t LowerChar(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
  return MapCase(casetables::kLower, c);
}

std::uint32_t LocaleIdentifier() {
  // Read every time: the user may change the locale while the program runs.
  const std::string_view name = FirstNonEmptyEnvironment({"LC_ALL", "LC_MESSAGES", "LANG"});
  return IsSwedishSwedenLocaleName(name) ? kLocaleSwedishSweden : kLocaleEnglishUS;
}

void ResetLocaleIdentifier() {}

Text UserThousandsSeparator() {
  // The number locale of the environment, as the C library finds it, without
  // touching the process's own locale; its character set with it, to read
  // the separator in. One that is not installed has no separator, as "C"
  // has none.
  const std::string name(FirstNonEmptyEnvironment({"LC_ALL", "LC_NUMERIC", "LANG"}));
  const locale_t numbers = ::newlocale(LC_NUMERIC_MASK | LC_CTYPE_MASK, name.empty() ? "C" : name.c_str(), locale_t{});
  if (numbers == locale_t{}) return {};
  const std::string_view separator = ::nl_langinfo_l(THOUSEP, numbers);
  const std::string_view codeset = ::nl_langinfo_l(CODESET, numbers);
  Text result;
  if (codeset == "UTF-8") {
    result = FromUtf8(separator);
  } else if (codeset == "ISO-8859-1" || std::all_of(separator.begin(), separator.end(),
                                                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    // Latin-1 bytes are their own code points, and so is ASCII everywhere.
    result = WidenText(separator);
  }
  ::freelocale(numbers);
  return result;
}

}  // namespace velmora
