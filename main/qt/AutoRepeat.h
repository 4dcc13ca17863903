#pragma once

#include <QByteArray>
#include <bitset>
#include <optional>

namespace velmora {

// Under X11 a held key repeats as release/press pairs, and Qt cannot always
// tell such a release from a real one (it only looks at events already read).
// Asks the X server for repeated presses alone, so a held key gives exactly
// one release. Does nothing on other platforms, Wayland included, where Qt
// makes the repeats itself and marks each of them as one.
void UseDetectableAutoRepeat();

// The X11 key codes held down at this moment, asked of the X server; none
// where the window system cannot tell (Wayland, offscreen).
std::optional<std::bitset<256>> KeysHeldNow();
// Whether a window's native event is X11's focus-in: it comes whenever the
// focus returns, also when it was away too briefly for the toolkit to make a
// focus change of it.
bool IsX11FocusIn(const QByteArray& eventType, const void* message);

}  // namespace velmora
