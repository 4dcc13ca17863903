// FormatInteger under the user's locale that the process starts with: on
// Windows the one that Wine takes from LANG, elsewhere the number locale of
// the environment (LC_ALL, LC_NUMERIC, LANG), installed by the test run in
// a private folder (LOCPATH). Each locale is a run of its own.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "toolz/Toolz.h"

namespace velmora {
namespace {

std::string LocaleName() {
#ifdef _WIN32
  const char* names[] = {"LANG"};
#else
  const char* names[] = {"LC_ALL", "LC_NUMERIC", "LANG"};
#endif
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return "C";
}

// The separator of the locale this test runs under; nothing for one it does
// not know.
std::optional<Text> Separator() {
  const std::string name = LocaleName();
  if (name.starts_with("en_US")) return u",";
  if (name.starts_with("de_DE")) return u".";
#ifdef _WIN32
  if (name.starts_with("sv_SE") || name.starts_with("sv_FI")) return u"\u00A0";  // no-break space
#else
  if (name.starts_with("sv_SE") || name.starts_with("sv_FI")) return u"\u202F";  // narrow no-break space
  if (name == "C" || name == "POSIX") return u"";                                // no grouping
#endif
  return std::nullopt;
}

// The table is written with commas; each stands for the locale's separator.
Text WithSeparator(Text text, const Text& separator) {
  for (std::size_t at = text.find(u','); at != Text::npos; at = text.find(u',', at + separator.size()))
    text.replace(at, 1, separator);
  return text;
}

TEST(FormatInteger, GroupsThreesWithTheLocaleSeparatorAndNoSign) {
  const std::optional<Text> separator = Separator();
  if (!separator) GTEST_SKIP() << "needs a known user locale, not " << LocaleName();
  struct TCase {
    std::int32_t Value;
    Text Expected;
  };
  const TCase cases[] = {
      {0, u"0"},
      {4, u"4"},
      {999, u"999"},
      {1000, u"1,000"},
      {1234, u"1,234"},
      {1234567, u"1,234,567"},
      {-3, u"3"},
      {-1234, u"1,234"},
      {INT32_MAX, u"2,147,483,647"},
      {INT32_MIN, u"2,147,483,648"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Value);
    EXPECT_EQ(FormatInteger(c.Value), WithSeparator(c.Expected, *separator));
  }
}

}  // namespace
}  // namespace velmora
