#pragma once
// Key events as the playing logic sees them: a Windows-style virtual-key code
// and a shift state of Shift, Ctrl and Alt. The window translates its own
// events into these.

#include <cstdint>

namespace velmora {

// Windows' own codes. Named apart from its VK_ macros, so that this header
// needs no platform header and works beside <windows.h>; the Windows window
// checks that they agree.
inline constexpr std::uint16_t kVkEscape = 27;
inline constexpr std::uint16_t kVkPrior = 33;  // Page Up
inline constexpr std::uint16_t kVkNext = 34;   // Page Down
inline constexpr std::uint16_t kVkInsert = 45;
inline constexpr std::uint16_t kVkAdd = 107;       // numeric-pad plus
inline constexpr std::uint16_t kVkSubtract = 109;  // numeric-pad minus
inline constexpr std::uint16_t kVkOemPlus = 187;   // the main block's plus key
inline constexpr std::uint16_t kVkOemMinus = 189;  // the main block's minus key

// Letters and digits are their ASCII capitals: 'C' is 67.

class TShiftState {
 public:
  constexpr TShiftState() = default;
  constexpr explicit TShiftState(std::uint8_t bits) : bits_(bits) {}
  constexpr TShiftState operator|(TShiftState other) const { return TShiftState(bits_ | other.bits_); }
  constexpr bool operator==(const TShiftState&) const = default;
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr std::uint8_t Bits() const { return bits_; }

 private:
  std::uint8_t bits_ = 0;
};

inline constexpr TShiftState ssNone{};
inline constexpr TShiftState ssShift{1};
inline constexpr TShiftState ssCtrl{2};
inline constexpr TShiftState ssAlt{4};
// Any further modifier (Meta, Super): part of no combination that acts.
inline constexpr TShiftState ssOther{8};

}  // namespace velmora
