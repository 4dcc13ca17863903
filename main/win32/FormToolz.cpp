#include "main/win32/FormToolz.h"
#include "toolz/win32/Win32.h"

namespace velmora {

namespace {

HWND gAcceleratorWindow = nullptr;
HACCEL gAcceleratorTable = nullptr;
bool gTerminated = false;

// The command of the shortcut a key-down makes, matched on the exact shift
// state, or 0. Only shortcuts by virtual-key code, the kind the window has.
WORD ShortcutCommand(const MSG& message) {
  if (message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN) return 0;
  ACCEL entries[16];
  const int count = CopyAcceleratorTableW(gAcceleratorTable, entries, 16);
  const bool shift = GetKeyState(VK_SHIFT) < 0;
  const bool ctrl = GetKeyState(VK_CONTROL) < 0;
  const bool alt = GetKeyState(VK_MENU) < 0;
  for (int i = 0; i < count; ++i) {
    const ACCEL& entry = entries[i];
    if ((entry.fVirt & FVIRTKEY) != 0 && entry.key == message.wParam && ((entry.fVirt & FSHIFT) != 0) == shift &&
        ((entry.fVirt & FCONTROL) != 0) == ctrl && ((entry.fVirt & FALT) != 0) == alt) {
      return entry.cmd;
    }
  }
  return 0;
}

// Menu shortcuts go first, at all times.
bool TranslateShortcut(MSG& message) {
  if (gAcceleratorTable == nullptr || gAcceleratorWindow == nullptr) return false;
  if (GetCapture() == nullptr) return TranslateAcceleratorW(gAcceleratorWindow, gAcceleratorTable, &message) != 0;
  // While the mouse is captured (the left button holds a key)
  // TranslateAccelerator takes a shortcut's key and sends no command: the
  // command goes out here instead.
  const WORD command = ShortcutCommand(message);
  if (command == 0) return false;
  SendMessageW(gAcceleratorWindow, WM_COMMAND, MAKEWPARAM(command, 1), 0);
  return true;
}

void Dispatch(MSG& message) {
  if (message.message == WM_QUIT) {
    // Only a mark: the main loop ends once the handler that pumped returns.
    gTerminated = true;
    return;
  }
  if (TranslateShortcut(message)) return;
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

}  // namespace

void SetAcceleratorWindow(HWND__* window, HACCEL__* table) {
  gAcceleratorWindow = window;
  gAcceleratorTable = table;
}

void ProcessPendingMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) Dispatch(message);
}

bool HandleMessage() {
  if (gTerminated) return false;
  MSG message;
  const BOOL got = GetMessageW(&message, nullptr, 0, 0);
  if (got == -1) return false;
  Dispatch(message);  // WM_QUIT (got == 0) marks the end there
  return !gTerminated;
}

bool Terminated() { return gTerminated; }

}  // namespace velmora
