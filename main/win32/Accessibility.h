#pragma once
// The keys and panels for Windows screen readers, through Active
// Accessibility (which UI Automation also reads): each key and panel window
// answers WM_GETOBJECT with an accessible object of its own, a button named
// after its note, pressed while lit, or a label with the panel's text, and
// tells its changes with NotifyWinEvent. A key that lights and a panel whose
// text changes get the screen reader's focus; the keyboard focus stays on
// the main window.

#include "toolz/win32/Win32.h"

namespace velmora {

// The answers to WM_GETOBJECT of a key window (whose user data is its
// TShapeWindow) and of a panel window: the object of the client, 0 (the
// window system's own) for anything else.
LRESULT KeyAccessibleObject(HWND key, WPARAM wParam, LPARAM lParam);
LRESULT PanelAccessibleObject(HWND panel, WPARAM wParam, LPARAM lParam);

// A key's colour changed; `announce`: one that lit is also announced. A
// song's notes are heard, not spoken: each announced would push the song's
// own octave and instrument out of the screen reader's queue of events.
void KeyChanged(HWND key, bool announce);
// A panel's text changed.
void PanelChanged(HWND panel);

}  // namespace velmora
