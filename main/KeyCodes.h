#pragma once
// Key events as the playing logic sees them: a Windows-style virtual-key code
// and a shift state of Shift, Ctrl and Alt. The window translates its own
// events into these.

#include <cstdint>

#ifdef _WIN32
// Windows defines these names itself, as macros: take its own, so the order
// in which this header and <windows.h> are included does not matter.
#include "toolz/Win32.h"
#else
namespace velmora {

inline constexpr std::uint16_t VK_ESCAPE = 27;
inline constexpr std::uint16_t VK_PRIOR = 33;  // Page Up
inline constexpr std::uint16_t VK_NEXT = 34;   // Page Down
inline constexpr std::uint16_t VK_INSERT = 45;
inline constexpr std::uint16_t VK_ADD = 107;        // numeric-pad plus
inline constexpr std::uint16_t VK_SUBTRACT = 109;   // numeric-pad minus
inline constexpr std::uint16_t VK_OEM_PLUS = 187;   // the main block's plus key
inline constexpr std::uint16_t VK_OEM_MINUS = 189;  // the main block's minus key

}  // namespace velmora
#endif
// Letters and digits are their ASCII capitals: 'C' is 67.

namespace velmora {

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
