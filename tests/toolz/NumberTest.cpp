// TextToIntDef: the number rule of directive values and settings.

#include <gtest/gtest.h>

#include <cstdint>
#include <iomanip>
#include <optional>
#include <ostream>

#include "toolz/Toolz.h"

namespace velmora {
namespace {

// Feeds decimal, hexadecimal and malformed texts to TextToIntDef and checks that each gives its
// 32-bit number or else the caller's fallback. The three instantiated suites pass their rows to
// one parameterized test body, which branches on whether the row holds a value. GoogleTest prints
// a row through PrintTo and takes the test's name suffix from CaseName.
struct TIntCase {
  Text Input;
  std::optional<std::int32_t> Value;  // none: not a number, the fallback comes back
};

// Shown in test names, so every character outside printable ASCII is escaped.
void PrintTo(const TIntCase& c, std::ostream* out) {
  *out << '"';
  for (const char16_t unit : c.Input) {
    // Works on single UTF-16 units: a tab before 5 prints as "<U+0009>5".
    if (unit >= 0x20 && unit < 0x7F) {
      *out << static_cast<char>(unit);
    } else {
      *out << "<U+" << std::hex << std::uppercase << std::setw(4) << std::setfill('0') << static_cast<int>(unit) << '>'
           << std::dec;
    }
  }
  *out << '"';
}

class TextToIntDefRules : public ::testing::TestWithParam<TIntCase> {};

TEST_P(TextToIntDefRules, ReadsTheNumberOrGivesTheFallback) {
  const TIntCase& c = GetParam();
  if (c.Value) {
    // No row expects -99, so a fallback returned by mistake cannot pass as the number.
    EXPECT_EQ(TextToIntDef(c.Input, -99), *c.Value);
  } else {
    // Two fallbacks, so that no fixed answer can pass for "the fallback".
    EXPECT_EQ(TextToIntDef(c.Input, -99), -99);
    EXPECT_EQ(TextToIntDef(c.Input, 31337), 31337);
  }
}

// GoogleTest wants unique suffixes of letters, digits and underscores, which inputs such as "$32"
// or "" could not supply, hence the index.
std::string CaseName(const ::testing::TestParamInfo<TIntCase>& info) { return "case" + std::to_string(info.index); }

// The range is checked by value, not by length: leading zeros are free, and 2147483648 is refused
// while -2147483648 is accepted. 4294967296 is 2^32, which would wrap to 0 if overflow went
// unnoticed.
INSTANTIATE_TEST_SUITE_P(
    Decimal, TextToIntDefRules,
    ::testing::Values(TIntCase{u"0", 0}, TIntCase{u"50", 50}, TIntCase{u"+50", 50}, TIntCase{u"-50", -50},
                      TIntCase{u"-0", 0}, TIntCase{u"007", 7}, TIntCase{u"2147483647", INT32_MAX},
                      TIntCase{u"-2147483648", INT32_MIN}, TIntCase{u"000000000002147483647", INT32_MAX},
                      TIntCase{u"2147483648", std::nullopt}, TIntCase{u"-2147483649", std::nullopt},
                      TIntCase{u"4294967296", std::nullopt}, TIntCase{u"99999999999999999999999999", std::nullopt}),
    CaseName);

// Hexadecimal digits fill a 32-bit pattern, so values above INT32_MAX turn negative instead of
// being refused as in decimal. A sign comes before the prefix and negates modulo 2^32: $FFFFFFFF
// is -1, so -$FFFFFFFF is 1, and $80000000 negated is itself.
INSTANTIATE_TEST_SUITE_P(Hexadecimal, TextToIntDefRules,
                         ::testing::Values(TIntCase{u"$32", 50}, TIntCase{u"x32", 50}, TIntCase{u"X32", 50},
                                           TIntCase{u"0x32", 50}, TIntCase{u"0X32", 50}, TIntCase{u"$fF", 255},
                                           TIntCase{u"$0", 0}, TIntCase{u"$7FFFFFFF", INT32_MAX},
                                           TIntCase{u"$80000000", INT32_MIN}, TIntCase{u"$FFFFFFFF", -1},
                                           TIntCase{u"$0000000000FFFFFFFF", -1},   // leading zeros do not count
                                           TIntCase{u"$100000000", std::nullopt},  // nine significant digits
                                           TIntCase{u"+$10", 16}, TIntCase{u"-$10", -16}, TIntCase{u"-0x10", -16},
                                           TIntCase{u"-$FFFFFFFF", 1},  // negated within 32 bits
                                           TIntCase{u"-$80000000", INT32_MIN}),
                         CaseName);

// The whole text must be one number: no spaces, second sign, second prefix or trailing characters,
// and only ASCII digits. The last row gives its length, 2, explicitly so that the null character
// after the 5 is part of the input.
INSTANTIATE_TEST_SUITE_P(
    NotANumber, TextToIntDefRules,
    ::testing::Values(TIntCase{u"", std::nullopt}, TIntCase{u"+", std::nullopt}, TIntCase{u"-", std::nullopt},
                      TIntCase{u"$", std::nullopt}, TIntCase{u"0x", std::nullopt}, TIntCase{u"X", std::nullopt},
                      TIntCase{u"-$", std::nullopt}, TIntCase{u" 5", std::nullopt}, TIntCase{u"5 ", std::nullopt},
                      TIntCase{u"\t5", std::nullopt}, TIntCase{u"1 000", std::nullopt}, TIntCase{u"5a", std::nullopt},
                      TIntCase{u"1.0", std::nullopt}, TIntCase{u"1e3", std::nullopt}, TIntCase{u"--5", std::nullopt},
                      TIntCase{u"+-5", std::nullopt}, TIntCase{u"$G", std::nullopt}, TIntCase{u"$-5", std::nullopt},
                      TIntCase{u"0x0x5", std::nullopt}, TIntCase{u"$$5", std::nullopt}, TIntCase{u"$ 5", std::nullopt},
                      TIntCase{u"0b101", std::nullopt}, TIntCase{u"h10", std::nullopt}, TIntCase{u"10h", std::nullopt},
                      TIntCase{u"\uFF15", std::nullopt},  // fullwidth five
                      TIntCase{u"\u0663", std::nullopt},  // Arabic-Indic three
                      TIntCase{Text(u"5\0", 2), std::nullopt}),
    CaseName);

}  // namespace
}  // namespace velmora
