#pragma once
// A positive binary floating-point number with a 64-bit significand, rounded
// to nearest (ties to even) after every operation: the x87 "extended" format.
// Done in integers so that every compiler and platform gives the same result.

#include <cstdint>

namespace velmora {

class TExtended {
 public:
  constexpr TExtended() = default;

  // num / den, correctly rounded. den must be positive and below 2^63.
  static TExtended Divide(std::uint64_t num, std::uint64_t den);
  static TExtended FromInteger(std::uint64_t value) { return Divide(value, 1); }

  friend TExtended operator*(TExtended a, TExtended b);

  bool IsZero() const { return significand_ == 0; }
  std::uint64_t Significand() const { return significand_; }
  int Exponent() const { return exponent_; }  // value = significand * 2^exponent

 private:
  constexpr TExtended(std::uint64_t significand, int exponent) : significand_(significand), exponent_(exponent) {}
  std::uint64_t significand_ = 0;  // top bit set unless zero
  int exponent_ = 0;
};

// The largest integer not above the value; the value must fit in 32 bits.
std::int32_t FloorToInt(TExtended value);

}  // namespace velmora
