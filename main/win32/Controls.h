#pragma once
// The window's two kinds of control, each a child window of a class of its
// own: a key shape (a filled rectangle with a one-pixel outline) and a
// status panel (raised outer and lowered inner bevel, text centred).

#include "main/Keys.h"
#include "toolz/win32/Win32.h"

namespace velmora {

class TfrmMain;

// One on-screen key: a child window of its own, so that the window system
// keeps the stacking order, hit-tests and captures the mouse for it.
struct TShapeWindow {
  TfrmMain* Form = nullptr;
  TShape* Model = nullptr;
  HWND Handle = nullptr;
  // Set while the key lets go of the capture itself on its left button's
  // release, so that the loss of the capture is not a second release.
  bool Releasing = false;
};

inline constexpr wchar_t kShapeClass[] = L"TShape";
inline constexpr wchar_t kPanelClass[] = L"TPanel";

// Registers both classes. A shape window's user data is its TShapeWindow. A
// panel takes its font with WM_SETFONT and draws its text in it.
void RegisterControlClasses(HINSTANCE instance);

}  // namespace velmora
