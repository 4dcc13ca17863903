#pragma once
// Qt key events to virtual-key codes and the three-member shift state.

#include <Qt>
#include <cstdint>

#include "main/KeyCodes.h"

namespace velmora {

// 0 when the key has no code the handlers know of.
std::uint16_t VirtualKeyOf(int qtKey, Qt::KeyboardModifiers modifiers);
TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers);

}  // namespace velmora
