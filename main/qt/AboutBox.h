#pragma once
#include "toolz/Toolz.h"

class QWidget;

namespace velmora {

// Modal information box with one OK button, owned by the window `owner`. An
// empty caption becomes "Om..." or "About...".
void ShowAboutBox(QWidget* owner, const Text& message, const Text& caption);

}  // namespace velmora
