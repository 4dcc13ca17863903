// The platform's part of Toolz where Qt is the window system.

#include <QChar>
#include <QLocale>
#include <QString>

#include <cstdlib>
#include <initializer_list>
#include <string_view>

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

template <typename Map>
Text MapEachUnit(TextView text, Map map) {
  Text result(text);
  for (char16_t& unit : result) {
    // Surrogates stay as they are; a mapping that would leave the basic
    // plane is not simple one-to-one, so it is not taken either.
    if (QChar::isSurrogate(unit)) continue;
    const char32_t mapped = map(static_cast<char32_t>(unit));
    if (mapped <= 0xFFFF) unit = static_cast<char16_t>(mapped);
  }
  return result;
}

}  // namespace

std::uint32_t LocaleIdentifier() {
  // Read every time: the user may change the locale while the program runs.
  const std::string_view name = FirstNonEmptyEnvironment({"LC_ALL", "LC_MESSAGES", "LANG"});
  return IsSwedishSwedenLocaleName(name) ? kLocaleSwedishSweden : kLocaleEnglishUS;
}

void ResetLocaleIdentifier() {}

Text UpperText(TextView text) {
  return MapEachUnit(text, [](char32_t c) { return QChar::toUpper(c); });
}

Text LowerText(TextView text) {
  return MapEachUnit(text, [](char32_t c) { return QChar::toLower(c); });
}

Text UserThousandsSeparator() { return QLocale::system().groupSeparator().toStdU16String(); }

}  // namespace velmora
