// TextToIntDef: the number rule of directive values and settings.

#include <gtest/gtest.h>

#include <cstdint>
#include <iomanip>
#include <optional>
#include <ostream>

#include "toolz/Toolz.h"

namespace velmora {
namespace {

struct IntCase {
  Text text;
  std::optional<std::int32_t> value;  // none: not a number, the fallback comes back
};

// Shown in test names, so every character outside printable ASCII is escaped.
void PrintTo(const IntCase& c, std::ostream* out) {
  *out << '"';
  for (const char16_t unit : c.text) {
    if (unit >= 0x20 && unit < 0x7F) {
      *out << static_cast<char>(unit);
    } else {
      *out << "<U+" << std::hex << std::uppercase << std::setw(4) << std::setfill('0') << static_cast<int>(unit) << '>'
           << std::dec;
    }
  }
  *out << '"';
}

class TextToIntDefRules : public ::testing::TestWithParam<IntCase> {};

TEST_P(TextToIntDefRules, ReadsTheNumberOrGivesTheFallback) {
  const IntCase& c = GetParam();
  if (c.value) {
    EXPECT_EQ(TextToIntDef(c.text, -99), *c.value);
  } else {
    // Two fallbacks, so that no fixed answer can pass for "the fallback".
    EXPECT_EQ(TextToIntDef(c.text, -99), -99);
    EXPECT_EQ(TextToIntDef(c.text, 31337), 31337);
  }
}

std::string CaseName(const ::testing::TestParamInfo<IntCase>& info) { return "case" + std::to_string(info.index); }

INSTANTIATE_TEST_SUITE_P(Decimal, TextToIntDefRules,
                         ::testing::Values(IntCase{u"0", 0}, IntCase{u"50", 50}, IntCase{u"+50", 50},
                                           IntCase{u"-50", -50}, IntCase{u"-0", 0}, IntCase{u"007", 7},
                                           IntCase{u"2147483647", INT32_MAX}, IntCase{u"-2147483648", INT32_MIN},
                                           IntCase{u"000000000002147483647", INT32_MAX},
                                           IntCase{u"2147483648", std::nullopt}, IntCase{u"-2147483649", std::nullopt},
                                           IntCase{u"4294967296", std::nullopt},
                                           IntCase{u"99999999999999999999999999", std::nullopt}),
                         CaseName);

INSTANTIATE_TEST_SUITE_P(Hexadecimal, TextToIntDefRules,
                         ::testing::Values(IntCase{u"$32", 50}, IntCase{u"x32", 50}, IntCase{u"X32", 50},
                                           IntCase{u"0x32", 50}, IntCase{u"0X32", 50}, IntCase{u"$fF", 255},
                                           IntCase{u"$0", 0}, IntCase{u"$7FFFFFFF", INT32_MAX},
                                           IntCase{u"$80000000", INT32_MIN}, IntCase{u"$FFFFFFFF", -1},
                                           IntCase{u"$0000000000FFFFFFFF", -1},   // leading zeros do not count
                                           IntCase{u"$100000000", std::nullopt},  // nine significant digits
                                           IntCase{u"+$10", 16}, IntCase{u"-$10", -16}, IntCase{u"-0x10", -16},
                                           IntCase{u"-$FFFFFFFF", 1},  // negated within 32 bits
                                           IntCase{u"-$80000000", INT32_MIN}),
                         CaseName);

INSTANTIATE_TEST_SUITE_P(
    NotANumber, TextToIntDefRules,
    ::testing::Values(IntCase{u"", std::nullopt}, IntCase{u"+", std::nullopt}, IntCase{u"-", std::nullopt},
                      IntCase{u"$", std::nullopt}, IntCase{u"0x", std::nullopt}, IntCase{u"X", std::nullopt},
                      IntCase{u"-$", std::nullopt}, IntCase{u" 5", std::nullopt}, IntCase{u"5 ", std::nullopt},
                      IntCase{u"\t5", std::nullopt}, IntCase{u"1 000", std::nullopt}, IntCase{u"5a", std::nullopt},
                      IntCase{u"1.0", std::nullopt}, IntCase{u"1e3", std::nullopt}, IntCase{u"--5", std::nullopt},
                      IntCase{u"+-5", std::nullopt}, IntCase{u"$G", std::nullopt}, IntCase{u"$-5", std::nullopt},
                      IntCase{u"0x0x5", std::nullopt}, IntCase{u"$$5", std::nullopt}, IntCase{u"$ 5", std::nullopt},
                      IntCase{u"0b101", std::nullopt}, IntCase{u"h10", std::nullopt}, IntCase{u"10h", std::nullopt},
                      IntCase{u"\uFF15", std::nullopt},  // fullwidth five
                      IntCase{u"\u0663", std::nullopt},  // Arabic-Indic three
                      IntCase{Text(u"5\0", 2), std::nullopt}),
    CaseName);

}  // namespace
}  // namespace velmora
