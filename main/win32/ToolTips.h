#pragma once
// A tooltip on each key, naming its note and the computer key that plays it.

#include <array>

#include "main/win32/Controls.h"

namespace velmora {

// One tooltip window, owned by the form and gone with it, with a tool for
// each key; its texts in the language of start-up, as the menu's are.
HWND AddKeyToolTips(HINSTANCE instance, HWND form, const std::array<TShapeWindow, 12>& keys);

}  // namespace velmora
