#include "main/win32/AboutBox.h"
#include "toolz/win32/Win32.h"

namespace velmora {

void ShowAboutBox(HWND owner, const Text& message, const Text& caption) {
  const Text title = caption.empty() ? ChooseText(IsSwedish(), u"Om...", u"About...") : caption;
  // Modal to its owner; how the box was closed does not matter.
  MessageBoxW(owner, reinterpret_cast<const wchar_t*>(message.c_str()), reinterpret_cast<const wchar_t*>(title.c_str()),
              MB_OK | MB_ICONINFORMATION);
}

}  // namespace velmora
