#pragma once
// What the Qt window asks of a Wayland compositor, in one place.

namespace velmora {

// Whether the window needs a title bar of its own: on Wayland, where the
// compositor draws no decorations (it offers no xdg-decoration manager, as
// GNOME's and weston's do not). Qt would then draw its own, which always has
// a maximise button, and this window has a fixed size. False elsewhere, and
// where the program was built without libwayland-client.
bool WindowNeedsOwnTitleBar();

}  // namespace velmora
