#include "main/win32/Controls.h"

#include <cwchar>

#include "main/win32/Accessibility.h"
#include "main/win32/TfrmMain.h"

namespace velmora {

namespace {

// The topmost key under the pointer of a mouse message that came to a key
// (in that key's coordinates), or none.
TShapeWindow* ShapeUnderPointer(TShapeWindow& receiver, LPARAM lParam) {
  POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  HWND form = GetParent(receiver.Handle);
  MapWindowPoints(receiver.Handle, form, &point, 1);
  HWND under = ChildWindowFromPointEx(form, point, CWP_SKIPINVISIBLE);
  for (TShapeWindow& shape : receiver.Form->Shapes)
    if (shape.Handle == under) return &shape;
  return nullptr;
}

LRESULT CALLBACK ShapeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* shape = reinterpret_cast<TShapeWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (shape == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      RECT rect;
      GetClientRect(window, &rect);
      // A rectangle outlined one pixel wide in the pen colour, filled with
      // the brush colour. Colours are $00BBGGRR, as COLORREF is.
      HPEN pen = CreatePen(PS_SOLID, 1, shape->Model->PenColor());
      HBRUSH brush = CreateSolidBrush(shape->Model->BrushColor());
      HGDIOBJ oldPen = SelectObject(dc, pen);
      HGDIOBJ oldBrush = SelectObject(dc, brush);
      Rectangle(dc, rect.left, rect.top, rect.right, rect.bottom);
      SelectObject(dc, oldBrush);
      SelectObject(dc, oldPen);
      DeleteObject(brush);
      DeleteObject(pen);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND: return 1;  // the paint covers every pixel
    case WM_LBUTTONDOWN:
      // The left button keeps the mouse until its release, wherever the
      // pointer goes; the others capture nothing.
      SetCapture(window);
      shape->Form->ShapeMouseDown(*shape);
      return 0;
    // The right and middle buttons act on the key under the pointer: their
    // messages come here also while this key holds the capture for the left
    // button, with the pointer anywhere.
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
      if (TShapeWindow* under = ShapeUnderPointer(*shape, lParam)) {
        if (message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN) {
          under->Form->ShapeMouseDown(*under);
        } else {
          under->Form->ShapeMouseUp(*under);
        }
      }
      return 0;
    case WM_LBUTTONUP:
      if (GetCapture() == window) {
        shape->Releasing = true;
        ReleaseCapture();
        shape->Releasing = false;
      }
      shape->Form->ShapeMouseUp(*shape);
      return 0;
    case WM_CAPTURECHANGED:
      // The window system took the capture away (a message box opened)
      // while the left button was down: the key is released now.
      if (!shape->Releasing && reinterpret_cast<HWND>(lParam) != window) shape->Form->ShapeMouseUp(*shape);
      return 0;
    case WM_GETOBJECT:
      if (const LRESULT object = KeyAccessibleObject(window, wParam, lParam)) return object;
      return DefWindowProcW(window, message, wParam, lParam);
    default: return DefWindowProcW(window, message, wParam, lParam);
  }
}

// A panel with a raised outer and a lowered inner bevel, one pixel each,
// and its one line of text centred both ways.
LRESULT CALLBACK PanelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      RECT rect;
      GetClientRect(window, &rect);
      FillRect(dc, &rect, GetSysColorBrush(COLOR_BTNFACE));
      const auto frame = [dc](RECT r, int topLeft, int bottomRight) {
        HPEN light = CreatePen(PS_SOLID, 1, GetSysColor(topLeft));
        HPEN dark = CreatePen(PS_SOLID, 1, GetSysColor(bottomRight));
        HGDIOBJ old = SelectObject(dc, light);
        MoveToEx(dc, r.left, r.bottom - 1, nullptr);
        LineTo(dc, r.left, r.top);
        LineTo(dc, r.right, r.top);
        SelectObject(dc, dark);
        MoveToEx(dc, r.right - 1, r.top + 1, nullptr);
        LineTo(dc, r.right - 1, r.bottom - 1);
        LineTo(dc, r.left - 1, r.bottom - 1);
        SelectObject(dc, old);
        DeleteObject(light);
        DeleteObject(dark);
      };
      frame(rect, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW);
      InflateRect(&rect, -1, -1);
      frame(rect, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT);
      wchar_t text[256] = {};
      const int length = GetWindowTextW(window, text, 256);
      auto font = reinterpret_cast<HFONT>(GetWindowLongPtrW(window, GWLP_USERDATA));
      HGDIOBJ oldFont = SelectObject(dc, font);
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
      DrawTextW(dc, text, length, &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
      SelectObject(dc, oldFont);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND: return 1;
    case WM_SETTEXT: {
      wchar_t before[256] = {};
      GetWindowTextW(window, before, 256);
      const LRESULT result = DefWindowProcW(window, message, wParam, lParam);
      InvalidateRect(window, nullptr, FALSE);
      const auto* after = reinterpret_cast<const wchar_t*>(lParam);
      if (after != nullptr && wcscmp(before, after) != 0) PanelChanged(window);
      return result;
    }
    case WM_GETOBJECT:
      if (const LRESULT object = PanelAccessibleObject(window, wParam, lParam)) return object;
      return DefWindowProcW(window, message, wParam, lParam);
    case WM_SETFONT:
      SetWindowLongPtrW(window, GWLP_USERDATA, static_cast<LONG_PTR>(wParam));
      if (LOWORD(lParam) != 0) InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_GETFONT: return GetWindowLongPtrW(window, GWLP_USERDATA);
    default: return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace

void RegisterControlClasses(HINSTANCE instance) {
  HCURSOR arrow = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  const auto add = [&](const wchar_t* name, WNDPROC procedure) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = arrow;
    windowClass.lpszClassName = name;
    RegisterClassExW(&windowClass);
  };
  // No CS_DBLCLKS: the second press of a double-click is a press like any.
  add(kShapeClass, ShapeProc);
  add(kPanelClass, PanelProc);
}

}  // namespace velmora
