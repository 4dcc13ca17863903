// FormatInteger under a known locale.
//
// Qt reads the system locale from the environment once, at its first use, so
// the locale is set before main() runs; this executable holds nothing else.

#include <gtest/gtest.h>

#include <QLocale>

#include <cstdint>
#include <cstdlib>

#include "toolz/Toolz.h"

namespace velmora {
namespace {

#ifndef _WIN32
const bool kLocaleSet = [] {
  ::setenv("LC_ALL", "en_US.UTF-8", 1);
  return true;
}();
#endif

TEST(FormatInteger, GroupsThreesWithTheLocaleSeparatorAndNoSign) {
#ifndef _WIN32
  ASSERT_TRUE(kLocaleSet);
  ASSERT_EQ(QLocale::system().name(), "en_US");
#else
  GTEST_SKIP() << "needs a known user locale";
#endif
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
    EXPECT_EQ(FormatInteger(c.value), c.text);
  }
}

}  // namespace
}  // namespace velmora
