#include "main/win32/TfrmMain.h"

#include <utility>

#include "main/Application.h"
#include "main/Texts.h"
#include "main/win32/AboutBox.h"
#include "main/win32/ClipboardToolz.h"
#include "main/win32/FormToolz.h"
#include "toolz/INIToolz.h"

namespace velmora {

TApplication Application;

namespace {

constexpr int kClientWidth = 273;
constexpr int kClientHeight = 241;

constexpr UINT kCmdQuit = 100;
constexpr UINT kCmdAbout = 101;

constexpr wchar_t kFormClass[] = L"TfrmMain";
constexpr wchar_t kShapeClass[] = L"TShape";
constexpr wchar_t kPanelClass[] = L"TPanel";

const wchar_t* W(const Text& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

// Pixels at 96 dots per inch, scaled to the screen's resolution.
int Scaled(int pixels, int dpi) { return MulDiv(pixels, dpi, 96); }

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
    case WM_ERASEBKGND:
      return 1;  // the paint covers every pixel
    case WM_LBUTTONDOWN:
      // The left button keeps the mouse until its release, wherever the
      // pointer goes; the others capture nothing.
      SetCapture(window);
      shape->Form->ShapeMouseDown(*shape);
      return 0;
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      shape->Form->ShapeMouseDown(*shape);
      return 0;
    case WM_LBUTTONUP:
      if (GetCapture() == window) {
        shape->Releasing = true;
        ReleaseCapture();
        shape->Releasing = false;
      }
      shape->Form->ShapeMouseUp(*shape);
      return 0;
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
      shape->Form->ShapeMouseUp(*shape);
      return 0;
    case WM_CAPTURECHANGED:
      // The window system took the capture away (a message box opened)
      // while the left button was down: the key is released now.
      if (!shape->Releasing && reinterpret_cast<HWND>(lParam) != window) shape->Form->ShapeMouseUp(*shape);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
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
    case WM_ERASEBKGND:
      return 1;
    case WM_SETTEXT: {
      const LRESULT result = DefWindowProcW(window, message, wParam, lParam);
      InvalidateRect(window, nullptr, FALSE);
      return result;
    }
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

void RegisterClasses(HINSTANCE instance) {
  HCURSOR arrow = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  const auto add = [&](const wchar_t* name, WNDPROC procedure, HICON icon, HBRUSH background) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = icon;
    windowClass.hCursor = arrow;
    windowClass.hbrBackground = background;
    windowClass.lpszClassName = name;
    RegisterClassExW(&windowClass);
  };
  add(kFormClass, TfrmMain::WindowProc, LoadIconW(instance, MAKEINTRESOURCEW(1)),
      reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
  // No CS_DBLCLKS: the second press of a double-click is a press like any.
  add(kShapeClass, ShapeProc, nullptr, nullptr);
  add(kPanelClass, PanelProc, nullptr, nullptr);
}

void SetMenuCaption(HMENU menu, UINT position, const wchar_t* caption) {
  MENUITEMINFOW item{};
  item.cbSize = sizeof item;
  item.fMask = MIIM_STRING;
  item.dwTypeData = const_cast<wchar_t*>(caption);
  SetMenuItemInfoW(menu, position, TRUE, &item);
}

}  // namespace

namespace {
// The key's scan code with its extended bit, from a key message's data.
std::uint32_t ScanCode(LPARAM keyData) { return static_cast<std::uint32_t>((keyData >> 16) & 0x1FF); }
}  // namespace

TShiftState KeyShiftState(LPARAM keyData) {
  TShiftState shift;
  if (GetKeyState(VK_SHIFT) < 0) shift = shift | ssShift;
  if (GetKeyState(VK_CONTROL) < 0) shift = shift | ssCtrl;
  if ((keyData & 0x20000000) != 0) shift = shift | ssAlt;  // the context code
  return shift;
}

TfrmMain::TfrmMain(HINSTANCE instance, std::unique_ptr<midi::TMidiOutput> output, std::string settingsFile)
    : Keyboard(*this, output ? std::move(output) : OutputFromSettings()), settingsFile_(std::move(settingsFile)) {
  RegisterClasses(instance);
  if (HDC screen = GetDC(nullptr)) {
    dpi_ = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
  }
  taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");
  font_ = CreateFontW(-Scaled(11, dpi_), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET,
                      OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                      L"Verdana");

  // The declared captions are the Swedish ones.
  mnuMain = CreateMenu();
  mnuMainFile = CreatePopupMenu();
  AppendMenuW(mnuMainFile, MF_STRING, kCmdQuit, L"&Avsluta!\tCtrl+Q");
  AppendMenuW(mnuMain, MF_POPUP, reinterpret_cast<UINT_PTR>(mnuMainFile), L"&Arkiv");
  mnuMainHelp = CreatePopupMenu();
  AppendMenuW(mnuMainHelp, MF_STRING, kCmdAbout, L"&Om...\tF1");
  AppendMenuW(mnuMain, MF_POPUP, reinterpret_cast<UINT_PTR>(mnuMainHelp), L"&Hj\u00e4lp");
  ACCEL shortcuts[] = {{FVIRTKEY | FCONTROL, 'Q', kCmdQuit}, {FVIRTKEY, VK_F1, kCmdAbout}};
  Shortcuts = CreateAcceleratorTableW(shortcuts, 2);

  // Single border, system menu and minimise button, no resizing.
  constexpr DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
  RECT frame{0, 0, Scaled(kClientWidth, dpi_), Scaled(kClientHeight, dpi_)};
  AdjustWindowRectEx(&frame, style, TRUE, 0);
  Handle = CreateWindowExW(0, kFormClass, L"Velmora 1.0", style, CW_USEDEFAULT, CW_USEDEFAULT,
                           frame.right - frame.left, frame.bottom - frame.top, nullptr, mnuMain, instance, this);
  SetAcceleratorWindow(Handle, Shortcuts);

  // A menu bar that wraps takes room from the client area: give it back.
  RECT client;
  GetClientRect(Handle, &client);
  if (client.bottom != Scaled(kClientHeight, dpi_)) {
    SetWindowPos(Handle, nullptr, 0, 0, frame.right - frame.left,
                 frame.bottom - frame.top + Scaled(kClientHeight, dpi_) - client.bottom,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  // Created bottom to top; each is then raised above the ones before, so
  // that the last created is topmost for painting and for the mouse.
  const std::array<TShape*, 12> models = Keyboard.Shapes();
  for (std::size_t i = 0; i < models.size(); ++i) {
    TShapeWindow& shape = Shapes[i];
    const TKeyLayout& layout = models[i]->Layout;
    shape.Form = this;
    shape.Model = models[i];
    shape.Handle = CreateWindowExW(0, kShapeClass, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS,
                                   Scaled(layout.Left, dpi_), Scaled(layout.Top, dpi_), Scaled(layout.Width, dpi_),
                                   Scaled(layout.Height, dpi_), Handle, nullptr, instance, nullptr);
    SetWindowLongPtrW(shape.Handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&shape));
    SetWindowPos(shape.Handle, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    shape.Model->OnChange = [handle = shape.Handle](const TShape&) { InvalidateRect(handle, nullptr, FALSE); };
  }
  const auto panel = [&](int top) {
    HWND window = CreateWindowExW(0, kPanelClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, Scaled(24, dpi_),
                                  Scaled(top, dpi_), Scaled(225, dpi_), Scaled(33, dpi_), Handle, nullptr, instance,
                                  nullptr);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(font_));
    return window;
  };
  PanelOctave = panel(144);
  PanelInstrument = panel(184);

  FormCreate();
}

TfrmMain::~TfrmMain() {
  FormDestroy();
  for (TShapeWindow& shape : Shapes) shape.Model->OnChange = nullptr;
  SetAcceleratorWindow(nullptr, nullptr);
  DestroyWindow(Handle);
  DestroyAcceleratorTable(Shortcuts);
  DeleteObject(font_);
}

void TfrmMain::FormCreate() {
  if (!IsSwedish()) {
    Application.Title = u"KR-Velmora 1.0";
    SetWindowTextW(Handle, W(Application.Title));
    SetMenuCaption(mnuMain, 0, L"&File");
    SetMenuCaption(mnuMainFile, 0, L"&Quit!\tCtrl+Q");
    SetMenuCaption(mnuMain, 1, L"&Help");
    SetMenuCaption(mnuMainHelp, 0, L"&About...\tF1");
    DrawMenuBar(Handle);
  }
  Keyboard.Start(settingsFile_);
}

void TfrmMain::FormDestroy() { Keyboard.Stop(settingsFile_); }

void TfrmMain::Show(int showCommand) {
  // Centred on the screen when first shown.
  RECT frame;
  GetWindowRect(Handle, &frame);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  SetWindowPos(Handle, nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
               (GetSystemMetrics(SM_CYSCREEN) - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(Handle, showCommand);
  UpdateWindow(Handle);
  SetFocus(Handle);
}

LRESULT CALLBACK TfrmMain::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* form = static_cast<TfrmMain*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    form->Handle = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  }
  auto* form = reinterpret_cast<TfrmMain*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (form == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  return form->Dispatch(message, wParam, lParam);
}

LRESULT TfrmMain::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      const TShiftState shift = KeyShiftState(lParam);
      // Windows stops a held key's repeat when another key goes down; Wine
      // on X11 does not, and would repeat C as Shift+C.
      if (!keysDown_.Pressed(ScanCode(lParam), shift)) break;
      auto key = static_cast<std::uint16_t>(wParam);
      FormKeyDown(key, shift);
      break;  // the key is not consumed: default processing follows
    }
    case WM_KEYUP:
    case WM_SYSKEYUP: {
      keysDown_.Released(ScanCode(lParam));
      auto key = static_cast<std::uint16_t>(wParam);
      FormKeyUp(key, KeyShiftState(lParam));
      break;
    }
    case WM_KILLFOCUS:
      keysDown_.Clear();
      break;
    case WM_COMMAND:
      if (LOWORD(wParam) == kCmdQuit) mnuMainFileQuitClick();
      if (LOWORD(wParam) == kCmdAbout) mnuMainHelpAboutClick();
      return 0;
    case WM_CLOSE:
      // Closing ends the message loop; the window itself goes once the loop
      // has stopped, and a song that plays finishes first.
      PostQuitMessage(0);
      return 0;
    case WM_SETTINGCHANGE:
      ResetLocaleIdentifier();
      break;
    default:
      if (message == taskbarCreated_ && taskbarCreated_ != 0) ResetLocaleIdentifier();
      break;
  }
  return DefWindowProcW(Handle, message, wParam, lParam);
}

// --- Handlers ----------------------------------------------------------------

void TfrmMain::FormKeyDown(std::uint16_t& Key, TShiftState Shift) { Keyboard.KeyDown(Key, Shift); }

void TfrmMain::FormKeyUp(std::uint16_t& Key, TShiftState Shift) { Keyboard.KeyUp(Key, Shift); }

void TfrmMain::ShapeMouseDown(TShapeWindow& Sender) { Keyboard.MouseDown(*Sender.Model); }

void TfrmMain::ShapeMouseUp(TShapeWindow& Sender) { Keyboard.MouseUp(*Sender.Model); }

void TfrmMain::mnuMainFileQuitClick() { PostMessageW(Handle, WM_CLOSE, 0, 0); }

void TfrmMain::mnuMainHelpAboutClick() { ShowAboutBox(Handle, AboutMessage(), AboutCaption()); }

// --- TShell --------------------------------------------------------------------

void TfrmMain::SetOctaveText(const Text& text) { SetWindowTextW(PanelOctave, W(text)); }

void TfrmMain::SetInstrumentText(const Text& text) { SetWindowTextW(PanelInstrument, W(text)); }

void TfrmMain::ProcessPendingMessages() { velmora::ProcessPendingMessages(); }

void TfrmMain::Sleep(std::int32_t milliseconds) { ::Sleep(static_cast<DWORD>(milliseconds)); }

std::string TfrmMain::GetClipboardText() { return velmora::GetClipboardText(); }

}  // namespace velmora
