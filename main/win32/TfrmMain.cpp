#include "main/win32/TfrmMain.h"

#include <chrono>
#include <utility>

#include "main/Application.h"
#include "main/Texts.h"
#include "main/win32/AboutBox.h"
#include "main/win32/Accessibility.h"
#include "main/win32/ClipboardToolz.h"
#include "main/win32/FormToolz.h"
#include "main/win32/ToolTips.h"
#include "toolz/INIToolz.h"

namespace velmora {

TApplication Application;

// The window hands its virtual-key codes to the playing logic as they come.
static_assert(kVkEscape == VK_ESCAPE && kVkPrior == VK_PRIOR && kVkNext == VK_NEXT && kVkInsert == VK_INSERT);
static_assert(kVkAdd == VK_ADD && kVkSubtract == VK_SUBTRACT && kVkOemPlus == VK_OEM_PLUS &&
              kVkOemMinus == VK_OEM_MINUS);

namespace {

// The client area at 96 dots per inch. The panels fit it with even margins: 24 + 225 + 24 = 273
// across, and 184 + 33 + 24 = 241 down to the bottom edge.
constexpr int kClientWidth = 273;
constexpr int kClientHeight = 241;

constexpr int kPanelLeft = 24;
constexpr int kPanelWidth = 225;
constexpr int kPanelHeight = 33;
constexpr int kPanelOctaveTop = 144;
constexpr int kPanelInstrumentTop = 184;

// Menu items and accelerators share these identifiers, so both arrive in Dispatch as the same
// WM_COMMAND.
constexpr UINT kCmdQuit = 100;
constexpr UINT kCmdAbout = 101;

constexpr wchar_t kFormClass[] = L"TfrmMain";

// Both character types are 16 bits wide on Windows, so the text is reinterpreted, not converted.
// The pointer is good only as long as the text lives unchanged.
const wchar_t* W(const Text& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

// Pixels at 96 dots per inch, scaled to the screen's resolution.
int Scaled(int pixels, int dpi) { return MulDiv(pixels, dpi, 96); }

// The resolution of the screen the window is on, where Windows tells it
// (10 and later); else the system's.
int WindowDpi(HWND window, int systemDpi) {
  using TGetDpiForWindow = UINT(WINAPI*)(HWND);
  static const auto getDpiForWindow = reinterpret_cast<TGetDpiForWindow>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (getDpiForWindow != nullptr) {
    if (const UINT dpi = getDpiForWindow(window); dpi != 0) return static_cast<int>(dpi);
  }
  return systemDpi;
}

void RegisterClasses(HINSTANCE instance) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = TfrmMain::WindowProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kFormClass;
  RegisterClassExW(&windowClass);
  RegisterControlClasses(instance);
}

// Changes only the caption: MIIM_STRING leaves the command identifier and submenu alone. The TRUE
// makes position a zero-based index rather than an identifier.
void SetMenuCaption(HMENU menu, UINT position, const wchar_t* caption) {
  MENUITEMINFOW item{};
  item.cbSize = sizeof item;
  item.fMask = MIIM_STRING;
  item.dwTypeData = const_cast<wchar_t*>(caption);
  SetMenuItemInfoW(menu, position, TRUE, &item);
}

}  // namespace

namespace {
// The window whose menu loop runs: a hook procedure gets no context of its
// own.
TfrmMain* gMenuLoopForm = nullptr;

// Set in a key-down's data when the key was down before it: a repeat.
constexpr LPARAM kPreviousKeyState = 0x40000000;

// The key's scan code with its extended bit, from a key message's data.
std::uint32_t ScanCode(LPARAM keyData) { return static_cast<std::uint32_t>((keyData >> 16) & 0x1FF); }
}  // namespace

RECT ScaledBounds(int left, int top, int width, int height, int dpi) {
  return RECT{Scaled(left, dpi), Scaled(top, dpi), Scaled(left + width, dpi), Scaled(top + height, dpi)};
}

TShiftState KeyShiftState(LPARAM keyData) {
  TShiftState shift;
  // GetKeyState sets the top bit of its 16-bit result while the key is held, which makes the value
  // negative.
  if (GetKeyState(VK_SHIFT) < 0) shift = shift | ssShift;
  if (GetKeyState(VK_CONTROL) < 0) shift = shift | ssCtrl;
  if ((keyData & 0x20000000) != 0) shift = shift | ssAlt;  // the context code
  return shift;
}

TfrmMain::TfrmMain(HINSTANCE instance, std::unique_ptr<midi::TMidiOutput> output, std::string settingsFile,
                   const midi::TMidiSettings& settings)
    : Keyboard(*this, std::move(output), settings), settingsFile_(std::move(settingsFile)) {
  RegisterClasses(instance);
  if (HDC screen = GetDC(nullptr)) {
    dpi_ = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
  }
  taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");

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
  constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
  RECT frame = ScaledBounds(0, 0, kClientWidth, kClientHeight, dpi_);
  AdjustWindowRectEx(&frame, kStyle, TRUE, 0);
  Handle = CreateWindowExW(0, kFormClass, W(kTitle.Swedish), kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                           frame.right - frame.left, frame.bottom - frame.top, nullptr, mnuMain, instance, this);
  SetAcceleratorWindow(Handle, Shortcuts);

  // Created bottom to top; each is then raised above the ones before, so
  // that the last created is topmost for painting and for the mouse.
  const std::array<TShape*, 12> models = Keyboard.Shapes();
  for (std::size_t i = 0; i < models.size(); ++i) {
    TShapeWindow& shape = Shapes[i];
    shape.Form = this;
    shape.Model = models[i];
    shape.Handle = CreateWindowExW(0, kShapeClass, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0, 0, Handle,
                                   nullptr, instance, nullptr);
    SetWindowLongPtrW(shape.Handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&shape));
    SetWindowPos(shape.Handle, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    shape.Model->OnChange = [this, handle = shape.Handle](const TShape&) {
      InvalidateRect(handle, nullptr, FALSE);
      KeyChanged(handle, Keyboard.PlayerIdle);
    };
  }
  AddKeyToolTips(instance, Handle, Shapes);
  const auto panel = [&] {
    return CreateWindowExW(0, kPanelClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0, 0, Handle, nullptr,
                           instance, nullptr);
  };
  PanelOctave = panel();
  PanelInstrument = panel();
  // Windows 10 tells the resolution of the screen the window is on, which
  // may differ from the system's.
  LayOut(WindowDpi(Handle, dpi_));

  FormCreate();
}

TfrmMain::~TfrmMain() {
  FormDestroy();
  for (TShapeWindow& shape : Shapes) shape.Model->OnChange = nullptr;
  SetAcceleratorWindow(nullptr, nullptr);
  if (menuLoopFilter_ != nullptr) UnhookWindowsHookEx(menuLoopFilter_);
  gMenuLoopForm = nullptr;
  DestroyWindow(Handle);
  DestroyAcceleratorTable(Shortcuts);
  DeleteObject(font_);
}

void TfrmMain::LayOut(int dpi) {
  // Always from the layout at 96 dots per inch: moving between screens back
  // and forth never adds up roundings.
  dpi_ = dpi;
  HFONT font = CreateFontW(-Scaled(11, dpi_), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Verdana");
  const auto place = [this](HWND window, int left, int top, int width, int height) {
    const RECT bounds = ScaledBounds(left, top, width, height, dpi_);
    SetWindowPos(window, nullptr, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  };
  for (TShapeWindow& shape : Shapes) {
    const TKeyLayout& k = shape.Model->Layout;
    place(shape.Handle, k.Left, k.Top, k.Width, k.Height);
  }
  for (const auto& [panel, top] :
       {std::pair{PanelOctave, kPanelOctaveTop}, std::pair{PanelInstrument, kPanelInstrumentTop}}) {
    place(panel, kPanelLeft, top, kPanelWidth, kPanelHeight);
    SendMessageW(panel, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  }
  if (font_ != nullptr) DeleteObject(font_);
  font_ = font;
  FitClientArea();
}

void TfrmMain::FitClientArea() {
  // The frame around the client area differs from one resolution to the next,
  // and a menu bar that wraps takes room from the client area: the window
  // grows or shrinks by what the client area lacks or has too much. The
  // menu bar may wrap again at the new width, hence a second look.
  const RECT wanted = ScaledBounds(0, 0, kClientWidth, kClientHeight, dpi_);
  for (int pass = 0; pass < 3; ++pass) {
    RECT frame;
    RECT client;
    GetWindowRect(Handle, &frame);
    GetClientRect(Handle, &client);
    const int wider = wanted.right - client.right;
    const int higher = wanted.bottom - client.bottom;
    if (wider == 0 && higher == 0) return;
    SetWindowPos(Handle, nullptr, 0, 0, frame.right - frame.left + wider, frame.bottom - frame.top + higher,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void TfrmMain::FormCreate() {
  if (!IsSwedish()) {
    Application.Title = kTitle.English;
    SetWindowTextW(Handle, W(Application.Title));
    SetMenuCaption(mnuMain, 0, L"&File");
    SetMenuCaption(mnuMainFile, 0, L"&Quit!\tCtrl+Q");
    SetMenuCaption(mnuMain, 1, L"&Help");
    SetMenuCaption(mnuMainHelp, 0, L"&About...\tF1");
    DrawMenuBar(Handle);
  }
  Keyboard.Start(settingsFile_);
}

void TfrmMain::FormDestroy() {
  if (stopped_) return;
  stopped_ = true;
  Keyboard.Stop(settingsFile_);
}

void TfrmMain::EndSession() {
  // Windows may end the process as soon as WM_ENDSESSION returns, and a song
  // that plays cannot go on before it has: the orderly end happens here. The
  // song is asked to stop, and the settings get what it would put back.
  if (!Keyboard.PlayerIdle) Keyboard.AbortRequested = true;
  FormDestroy();
  PostQuitMessage(0);
}

void TfrmMain::Show(int showCommand) {
  // Centred on the screen when first shown.
  RECT frame;
  GetWindowRect(Handle, &frame);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  // Centres the outer frame, caption and menu included, on the primary screen: a window 280 wide
  // on a screen 1920 wide starts at 820.
  SetWindowPos(Handle, nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
               (GetSystemMetrics(SM_CYSCREEN) - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(Handle, showCommand);
  UpdateWindow(Handle);
  SetFocus(Handle);
}

LRESULT CALLBACK TfrmMain::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    // The constructor passed its own pointer to CreateWindowExW. Handle is set here because
    // Dispatch already uses it for messages that arrive before that call returns.
    auto* form = static_cast<TfrmMain*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    form->Handle = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  }
  auto* form = reinterpret_cast<TfrmMain*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Some messages, such as WM_GETMINMAXINFO, come before WM_NCCREATE has stored the pointer.
  if (form == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  return form->Dispatch(message, wParam, lParam);
}

LRESULT TfrmMain::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      const TShiftState shift = KeyShiftState(lParam);
      // A key that was up before this message is pressed anew, also one let
      // go while another window had the focus. A repeat keeps the shift state
      // of its press: Windows stops a held key's repeat when another key goes
      // down; Wine on X11 does not, and would repeat C as Shift+C, also after
      // Shift went down in another window.
      if ((lParam & kPreviousKeyState) == 0) keysDown_.Released(ScanCode(lParam));
      if (!keysDown_.Pressed(ScanCode(lParam), shift)) break;
      auto key = static_cast<std::uint16_t>(wParam);
      FormKeyDown(key, shift);
      break;  // the key is not consumed: default processing follows
    }
    case WM_KEYUP:
    case WM_SYSKEYUP: KeyUp(wParam, lParam); break;
    case WM_KILLFOCUS: FocusGone(); break;
    case WM_ENTERMENULOOP:
      FocusGone();
      // A key still held when the menu opened is let go inside it.
      gMenuLoopForm = this;
      menuLoopFilter_ = SetWindowsHookExW(WH_MSGFILTER, MenuLoopFilter, nullptr, GetCurrentThreadId());
      break;
    case WM_EXITMENULOOP:
      if (menuLoopFilter_ != nullptr) UnhookWindowsHookEx(std::exchange(menuLoopFilter_, nullptr));
      gMenuLoopForm = nullptr;
      break;
    case WM_CANCELMODE:
      // A message box opens (or the window is disabled): a key that the left
      // button holds lets go of the mouse, and gets its mouse-up now.
      if (HWND captured = GetCapture(); captured != nullptr && IsChild(Handle, captured)) ReleaseCapture();
      break;
    case WM_COMMAND:
      if (LOWORD(wParam) == kCmdQuit) mnuMainFileQuitClick();
      if (LOWORD(wParam) == kCmdAbout) mnuMainHelpAboutClick();
      return 0;
    case WM_QUERYENDSESSION: return TRUE;  // the program never holds the session back
    case WM_ENDSESSION:
      if (wParam != FALSE) EndSession();
      return 0;
    case WM_CLOSE:
      // Closing ends the message loop; the window itself goes once the loop
      // has stopped, and a song that plays finishes first.
      PostQuitMessage(0);
      return 0;
    case WM_DPICHANGED: {
      // Moved to a screen of another resolution: the place and size Windows
      // suggests, and everything inside laid out anew.
      const auto* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(Handle, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      LayOut(HIWORD(wParam));
      return 0;
    }
    case WM_SETTINGCHANGE: ResetLocaleIdentifier(); break;
    default:
      if (message == taskbarCreated_ && taskbarCreated_ != 0) ResetLocaleIdentifier();
      break;
  }
  return DefWindowProcW(Handle, message, wParam, lParam);
}

void TfrmMain::KeyUp(WPARAM wParam, LPARAM lParam) {
  keysDown_.Released(ScanCode(lParam));
  auto key = static_cast<std::uint16_t>(wParam);
  FormKeyUp(key, KeyShiftState(lParam));
}

LRESULT CALLBACK TfrmMain::MenuLoopFilter(int code, WPARAM wParam, LPARAM lParam) {
  const auto* message = reinterpret_cast<const MSG*>(lParam);
  // The menu has no use for a key-up and still gets it.
  if (code == MSGF_MENU && gMenuLoopForm != nullptr &&
      (message->message == WM_KEYUP || message->message == WM_SYSKEYUP))
    gMenuLoopForm->KeyUp(message->wParam, message->lParam);
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

void TfrmMain::FocusGone() {
  if (!Keyboard.ReleaseOnFocusLoss) return;
  keysDown_.Silence();
  Keyboard.FocusLost();
}

// --- Handlers ----------------------------------------------------------------

void TfrmMain::FormKeyDown(std::uint16_t& Key, TShiftState Shift) { Keyboard.KeyDown(Key, Shift); }

void TfrmMain::FormKeyUp(std::uint16_t& Key, TShiftState Shift) { Keyboard.KeyUp(Key, Shift); }

void TfrmMain::ShapeMouseDown(TShapeWindow& Sender) { Keyboard.MouseDown(*Sender.Model); }

void TfrmMain::ShapeMouseUp(TShapeWindow& Sender) { Keyboard.MouseUp(*Sender.Model); }

// Posting lets the click handler return first and sends Quit the same way as the window's close
// button.
void TfrmMain::mnuMainFileQuitClick() { PostMessageW(Handle, WM_CLOSE, 0, 0); }

void TfrmMain::mnuMainHelpAboutClick() { ShowAboutBox(Handle, AboutMessage(), AboutCaption()); }

// --- TShell --------------------------------------------------------------------

void TfrmMain::SetOctaveText(const Text& text) { SetWindowTextW(PanelOctave, W(text)); }

// SetWindowTextW sends WM_SETTEXT, on which PanelProc asks for the repaint.
void TfrmMain::SetInstrumentText(const Text& text) { SetWindowTextW(PanelInstrument, W(text)); }

// The qualification is needed: the bare name would find this member and recurse without end. The
// same holds for the two below.
void TfrmMain::ProcessPendingMessages() { velmora::ProcessPendingMessages(); }

// A screen reader asks the window what it was told of (a panel's new text)
// with sent messages and waits for the answer: while one runs, sent
// messages are answered during a song's sleep too. Posted messages (keys,
// clicks, paints) wait for the song's handler as they always do.
void TfrmMain::Sleep(std::int32_t milliseconds) {
  BOOL reader = FALSE;
  if (!SystemParametersInfoW(SPI_GETSCREENREADER, 0, &reader, 0) || !reader) {
    ::Sleep(static_cast<DWORD>(milliseconds));
    return;
  }
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    const Clock::time_point now = Clock::now();
    if (now >= end) return;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - now);
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left.count()), QS_SENDMESSAGE, 0);
  }
}

std::string TfrmMain::GetClipboardText() { return velmora::GetClipboardText(); }

}  // namespace velmora
