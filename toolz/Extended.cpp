#include "toolz/Extended.h"

#include <limits>

namespace velmora {

namespace {

constexpr std::uint64_t kTopBit = std::uint64_t{1} << 63;

int BitLength(std::uint64_t value) {
  int length = 0;
  while (value != 0) {
    ++length;
    value >>= 1;
  }
  return length;
}

struct TProduct128 {
  std::uint64_t High;
  std::uint64_t Low;
};

// Schoolbook multiplication on 32-bit halves, so no 128-bit type is needed.
TProduct128 Multiply64(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t aLow = a & 0xFFFFFFFFu;
  const std::uint64_t aHigh = a >> 32;
  const std::uint64_t bLow = b & 0xFFFFFFFFu;
  const std::uint64_t bHigh = b >> 32;

  const std::uint64_t lowLow = aLow * bLow;
  const std::uint64_t lowHigh = aLow * bHigh;
  const std::uint64_t highLow = aHigh * bLow;
  const std::uint64_t highHigh = aHigh * bHigh;

  // Each partial sum below stays under 2^64.
  const std::uint64_t middle = (lowLow >> 32) + (lowHigh & 0xFFFFFFFFu) + (highLow & 0xFFFFFFFFu);
  return {highHigh + (lowHigh >> 32) + (highLow >> 32) + (middle >> 32), (middle << 32) | (lowLow & 0xFFFFFFFFu)};
}

// Rounds significand + (round bit, sticky) to nearest, ties to even.
void RoundNearestEven(std::uint64_t& significand, int& exponent, bool roundBit, bool sticky) {
  if (!roundBit || (!sticky && (significand & 1) == 0)) return;
  ++significand;
  if (significand == 0) {  // carried out of the top: 1.111... became 10.000...
    significand = kTopBit;
    ++exponent;
  }
}

}  // namespace

TExtended TExtended::Divide(std::uint64_t num, std::uint64_t den) {
  if (num == 0 || den == 0) return {};

  // Long division one bit at a time. The bit shifted out of the remainder
  // is kept, so even a den of 2^63 or more cannot overflow it.
  std::uint64_t significand = num / den;
  std::uint64_t remainder = num % den;
  auto nextBit = [&remainder, den]() {
    const bool carry = (remainder & kTopBit) != 0;
    remainder <<= 1;
    if (carry || remainder >= den) {
      remainder -= den;
      return true;
    }
    return false;
  };

  int exponent = 0;
  if (significand == 0) {
    // Below one: skip the leading zero bits after the point.
    do {
      --exponent;
    } while (!nextBit());
    significand = 1;
  }
  for (int length = BitLength(significand); length < 64; ++length) {
    significand = (significand << 1) | (nextBit() ? 1u : 0u);
    --exponent;
  }
  const bool roundBit = nextBit();
  RoundNearestEven(significand, exponent, roundBit, remainder != 0);
  return TExtended(significand, exponent);
}

TExtended operator*(TExtended a, TExtended b) {
  if (a.IsZero() || b.IsZero()) return {};
  const TProduct128 product = Multiply64(a.significand_, b.significand_);

  // Both factors lie in [2^63, 2^64), so the product has 127 or 128 bits.
  std::uint64_t significand;
  int exponent = a.exponent_ + b.exponent_ + 64;
  bool roundBit;
  bool sticky;
  if ((product.High & kTopBit) != 0) {
    significand = product.High;
    roundBit = (product.Low & kTopBit) != 0;
    sticky = (product.Low & (kTopBit - 1)) != 0;
  } else {
    significand = (product.High << 1) | (product.Low >> 63);
    --exponent;
    roundBit = (product.Low & (kTopBit >> 1)) != 0;
    sticky = (product.Low & ((kTopBit >> 1) - 1)) != 0;
  }
  RoundNearestEven(significand, exponent, roundBit, sticky);
  return TExtended(significand, exponent);
}

std::int32_t FloorToInt(TExtended value) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
  const std::uint64_t significand = value.Significand();
  const int exponent = value.Exponent();
  if (significand == 0 || exponent <= -64) return 0;
  // Values beyond the 32-bit range are outside the contract; saturate
  // rather than shift out of range.
  if (exponent >= 0) return static_cast<std::int32_t>(kMax);
  const std::uint64_t whole = significand >> -exponent;
  return static_cast<std::int32_t>(whole > kMax ? kMax : whole);
}

}  // namespace velmora
