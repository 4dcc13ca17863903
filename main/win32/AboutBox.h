#pragma once
#include "toolz/Toolz.h"

struct HWND__;

namespace velmora {

// Modal information box with one OK button, owned by the window `owner`. An
// empty caption becomes "Om..." or "About...".
void ShowAboutBox(HWND__* owner, const Text& message, const Text& caption);

}  // namespace velmora
