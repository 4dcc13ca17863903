/*
 * Makes one topmost tooltip window for the form and registers each key's window handle with it as
 * a tool, so that the control itself finds the text for the key under the mouse.
 */
#include "main/win32/ToolTips.h"

#include <commctrl.h>

#include "main/KeyDescriptions.h"

namespace velmora {

HWND AddKeyToolTips(HINSTANCE instance, HWND form, const std::array<TShapeWindow, 12>& keys) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);
  HWND tips =
      CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                      CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, form, nullptr, instance, nullptr);
  if (tips == nullptr) return nullptr;
  for (const TShapeWindow& key : keys) {
    Text text = KeyToolTip(key.Model->Layout);
    TTTOOLINFOW tool{};
    // The size every version of the common controls takes.
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    // The tooltip watches the key window's own mouse messages.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = form;
    // With TTF_IDISHWND this is read as a window handle, so the key's window must exist before the
    // call.
    tool.uId = reinterpret_cast<UINT_PTR>(key.Handle);
    tool.lpszText = reinterpret_cast<wchar_t*>(text.data());
    SendMessageW(tips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
  return tips;
}

}  // namespace velmora
