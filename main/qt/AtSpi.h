#pragma once
// Events of the Linux accessibility bus (AT-SPI) that Qt's bridge does not
// send, sent on the bridge's own connection for the paths it gives the
// objects. Without that bridge (another platform, or Qt built without it)
// they do nothing.

class QWidget;

namespace velmora {

// One state of the widget's accessible object changed: "pressed", "focused".
void SendStateChanged(QWidget& widget, const char* state, bool value);

// The widget's active descendant, the child a screen reader then reads, is
// now `descendant`.
void SendActiveDescendantChanged(QWidget& widget, QWidget& descendant);

}  // namespace velmora
