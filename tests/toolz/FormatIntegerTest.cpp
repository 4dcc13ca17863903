// FormatInteger under a known locale.
//
// Qt reads the system locale from the environment once, at its first use, so
// the locale is set before main() runs; this executable holds nothing else.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <QLocale>
#endif

#include <cstdint>
#include <cstdlib>
#include <string>

#include "toolz/Toolz.h"

namespace velmora {
namespace {

#ifndef _WIN32
const bool kLocaleSet = [] {
  ::setenv("LC_ALL", "en_US.UTF-8", 1);
  return true;
}();
#endif

// The separator of the user's locale this test runs under.
Text Separator() {
#ifndef _WIN32
  EXPECT_TRUE(kLocaleSet);
  EXPECT_EQ(QLocale::system().name(), "en_US");
  return u",";
#else
  // Under Wine the user's locale comes from LANG at start-up.
  const char* lang = std::getenv("LANG");
  const std::string name = lang ? lang : "";
  if (name.starts_with("en_US")) return u",";
  if (name.starts_with("de_DE")) return u".";
  if (name.starts_with("sv_SE") || name.starts_with("sv_FI")) return u"\u00A0";  // no-break space
  return {};
#endif
}

// The table is written with commas; each stands for the locale's separator.
Text WithSeparator(Text text, const Text& separator) {
  for (std::size_t at = text.find(u','); at != Text::npos; at = text.find(u',', at + separator.size()))
    text.replace(at, 1, separator);
  return text;
}

TEST(FormatInteger, GroupsThreesWithTheLocaleSeparatorAndNoSign) {
  const Text separator = Separator();
  if (separator.empty()) GTEST_SKIP() << "needs a known user locale (LANG)";
  struct Case {
    std::int32_t value;
    Text text;
  };
  const Case cases[] = {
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(FormatInteger(c.value), WithSeparator(c.text, separator));
  }
}

}  // namespace
}  // namespace velmora
