// TExtended: the 64-bit-significand arithmetic behind the song tempo.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "toolz/Extended.h"

namespace velmora {
namespace {

// The lowest significand with its top bit set, so every power of two in the tables pairs it with
// some exponent: {kTop, -62} is 2^63 * 2^-62 = 2.
constexpr std::uint64_t kTop = std::uint64_t{1} << 63;
constexpr std::uint64_t kAllOnes = ~std::uint64_t{0};

// The value is Significand * 2^Exponent, with the significand read as a whole number and not as a
// fraction. One is therefore {2^63, -63}.
struct TExact {
  std::uint64_t Significand;
  int Exponent;
};

// Compares the two parts and not the value, so a last bit that is off by one fails, and so does an
// equal value whose significand is shifted.
void ExpectValue(TExtended value, TExact expected) {
  EXPECT_EQ(value.Significand(), expected.Significand);
  EXPECT_EQ(value.Exponent(), expected.Exponent);
}

#if LDBL_MANT_DIG == 64
// On x86-64 with GCC or Clang, long double is the hardware's extended format:
// an independent reference for the same sums. (The song tempo that these
// sums make is tested with the song player.)
TExact FromLongDouble(long double value) {
  int exponent = 0;
  const long double mantissa = frexpl(value, &exponent);  // in [0.5, 1)
  // Scaling [0.5, 1) by 2^64 lands in [2^63, 2^64): the top bit is set and no bit is lost in the
  // cast. For 1, frexpl gives 0.5 and exponent 1, so the result is {2^63, -63}.
  return {static_cast<std::uint64_t>(ldexpl(mantissa, 64)), exponent - 64};
}

TEST(ExtendedArithmetic, QuotientsAndProductsMatchHardwareExtended) {
  // 2^53 + 1 is the first whole number that a double cannot hold, so a detour through double would
  // show.
  const std::uint64_t numerators[] = {
      1,       2, 3, 7, 50, 53, 59, 100, 0xFFFFFFFFu, (std::uint64_t{1} << 53) + 1, kTop - 1, kTop, 0xDEADBEEFCAFEBABEu,
      kAllOnes};
  const std::uint64_t denominators[] = {1,       3, 7, 10, 50, 0x7FFFFFFFu, 0x100000001u, (std::uint64_t{1} << 62) + 3,
                                        kTop - 1};
  for (const std::uint64_t num : numerators) {
    for (const std::uint64_t den : denominators) {
      SCOPED_TRACE(testing::Message() << num << " / " << den);
      volatile long double quotient = static_cast<long double>(num) / static_cast<long double>(den);
      const TExtended divided = TExtended::Divide(num, den);
      ExpectValue(divided, FromLongDouble(quotient));

      for (const std::uint64_t factor : {3u, 7u, 200u, 0xFFFFFFFBu}) {
        SCOPED_TRACE(testing::Message() << "times " << factor);
        // Starts from the rounded quotient, as divided does, so both sides round twice and at the
        // same steps.
        volatile long double product = quotient * static_cast<long double>(factor);
        ExpectValue(divided * TExtended::FromInteger(factor), FromLongDouble(product));
      }
    }
  }
}
#endif

TEST(ExtendedArithmetic, RoundsToNearestEven) {
  struct TCase {
    const char* Name;
    TExtended Value;
    TExact Expected;
  };
  // 2/3 * 2^64 is 0xAAAAAAAAAAAAAAAA and two thirds, so the last digit becomes B. For 1/50 the
  // digits cut off begin with hex 3, which is below half.
  const TCase cases[] = {
      {"two thirds rounds up", TExtended::Divide(2, 3), {0xAAAAAAAAAAAAAAABu, -64}},
      {"one fiftieth", TExtended::Divide(1, 50), {0xA3D70A3D70A3D70Au, -69}},
      {"exact quotient", TExtended::Divide(100, 50), {kTop, -62}},
      {"widest integer is exact", TExtended::FromInteger(kAllOnes), {kAllOnes, 0}},
      // (2^63 + 1) * 3 needs 65 bits and ends in a half: odd rounds up ...
      {"tie to even, upwards", TExtended::FromInteger(kTop + 1) * TExtended::FromInteger(3), {0xC000000000000002u, 1}},
      // ... and (2^63 + 3) * 3 is already even, so it stays.
      {"tie to even, stays", TExtended::FromInteger(kTop + 3) * TExtended::FromInteger(3), {0xC000000000000004u, 1}},
      {"below half is cut", TExtended::FromInteger(kAllOnes) * TExtended::FromInteger(kAllOnes), {kAllOnes - 1, 64}},
      // (2^63 + 1)(2^64 - 2) = 2^127 - 2: rounding carries into a new bit.
      {"carry out of the top", TExtended::FromInteger(kTop + 1) * TExtended::FromInteger(kAllOnes - 1), {kTop, 64}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ExpectValue(c.Value, c.Expected);
  }
}

TEST(ExtendedArithmetic, ZeroStaysZero) {
  EXPECT_TRUE(TExtended::Divide(0, 7).IsZero());
  EXPECT_TRUE((TExtended::Divide(0, 7) * TExtended::FromInteger(5)).IsZero());
  EXPECT_TRUE((TExtended::FromInteger(5) * TExtended()).IsZero());
  EXPECT_EQ(FloorToInt(TExtended()), 0);
}

TEST(ExtendedFloor, LargestIntegerNotAbove) {
  struct TCase {
    TExtended Value;
    std::int32_t Floor;
  };
  // 1/3 is rounded up to 0xAAAAAAAAAAAAAAAB * 2^-65. Times 3 that is (2^65 + 1) * 2^-65, and
  // rounding to 64 bits drops the 1. The quotient by kTop - 1 has exponent -126, more than a plain
  // 64-bit shift can take.
  const TCase cases[] = {
      {TExtended::Divide(1, 2), 0},
      {TExtended::Divide(1, 3) * TExtended::FromInteger(3), 1},  // rounds to exactly one
      {TExtended::FromInteger(1), 1},
      {TExtended::Divide(7, 2), 3},
      {TExtended::Divide(1000, 1), 1000},
      {TExtended::Divide(999'999, 1000), 999},
      {TExtended::Divide(1, kTop - 1), 0},
      {TExtended::FromInteger(INT32_MAX), INT32_MAX},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Value.Significand() << " * 2^" << c.Value.Exponent());
    EXPECT_EQ(FloorToInt(c.Value), c.Floor);
  }
}

}  // namespace
}  // namespace velmora
