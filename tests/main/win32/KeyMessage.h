#pragma once
// A key message through the queue, as the window system delivers it: the
// menu shortcuts are taken on the way. A repeat is a key-down of a key that
// was down before it.

#include "main/win32/FormToolz.h"
#include "toolz/win32/Win32.h"

namespace velmora {

inline void PostKeyMessage(HWND window, UINT message, WPARAM key, bool alt = false, bool repeat = false) {
  LPARAM data = 1 | static_cast<LPARAM>(MapVirtualKeyW(static_cast<UINT>(key), MAPVK_VK_TO_VSC)) << 16;
  if (alt) data |= 0x20000000;
  if (repeat) data |= 0x40000000;
  if (message == WM_KEYUP || message == WM_SYSKEYUP) data |= static_cast<LPARAM>(0xC0000000);
  PostMessageW(window, message, key, data);
  ProcessPendingMessages();
}

}  // namespace velmora
