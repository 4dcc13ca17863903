#pragma once
// Qt key events to virtual-key codes and the three-member shift state.

#include <Qt>
#include <cstdint>

#include "main/KeyCodes.h"

namespace velmora {

// 0 when the key has no code the handlers know of.
std::uint16_t VirtualKeyOf(int qtKey, Qt::KeyboardModifiers modifiers);
// The same for a key of a real keyboard: with a non-Latin layout group
// active (Cyrillic, Greek, Hebrew, ...), a letter key gives the code of the
// Latin letter on the same physical key, as letter keys' codes follow the
// Latin layout whatever group is active. A scan code of 0 is unknown.
std::uint16_t VirtualKeyOf(int qtKey, Qt::KeyboardModifiers modifiers, std::uint32_t nativeScanCode);
TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers);

// The Latin letter ('A' to 'Z') that the key with this X11 key code carries
// in the first Latin group of the keymap, or else by its place on a PC
// keyboard; 0 for a key that carries none.
char LatinLetterOfKey(std::uint32_t keycode);
// By its place alone (the US layout of the evdev key codes).
char LatinLetterByPlace(std::uint32_t keycode);

}  // namespace velmora
