#pragma once

namespace velmora {

// Under X11 a held key repeats as release/press pairs, and Qt cannot always
// tell such a release from a real one (it only looks at events already read).
// Asks the X server for repeated presses alone, so a held key gives exactly
// one release. Does nothing on other platforms, Wayland included, where Qt
// makes the repeats itself and marks each of them as one.
void UseDetectableAutoRepeat();

}  // namespace velmora
