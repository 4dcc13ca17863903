#include "main/win32/FormToolz.h"
#include "toolz/Win32.h"

namespace velmora {

namespace {

HWND acceleratorWindow = nullptr;
HACCEL acceleratorTable = nullptr;
bool terminated = false;

void Dispatch(MSG& message) {
  if (message.message == WM_QUIT) {
    // Only a mark: the main loop ends once the handler that pumped returns.
    terminated = true;
    return;
  }
  if (acceleratorTable != nullptr && acceleratorWindow != nullptr &&
      TranslateAcceleratorW(acceleratorWindow, acceleratorTable, &message)) {
    return;
  }
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

}  // namespace

void SetAcceleratorWindow(HWND__* window, HACCEL__* table) {
  acceleratorWindow = window;
  acceleratorTable = table;
}

void ProcessPendingMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) Dispatch(message);
}

bool HandleMessage() {
  if (terminated) return false;
  MSG message;
  const BOOL got = GetMessageW(&message, nullptr, 0, 0);
  if (got == -1) return false;
  Dispatch(message);  // WM_QUIT (got == 0) marks the end there
  return !terminated;
}

bool Terminated() { return terminated; }

}  // namespace velmora
