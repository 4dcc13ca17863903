// The Windows window: geometry, stacking, menu, key and mouse routing, the
// About box, the clipboard and the settings announcement, driven through
// the window system's own messages. Runs in Wine on a private X server.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "main/Application.h"
#include "main/Midi.h"
#include "main/win32/TfrmMain.h"
#include "main/win32/ClipboardToolz.h"
#include "main/win32/FormToolz.h"
#include "support/RecordingOutput.h"
#include "toolz/INIToolz.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

std::u16string WindowText(HWND window) {
  wchar_t text[256] = {};
  const int length = GetWindowTextW(window, text, 256);
  return std::u16string(reinterpret_cast<const char16_t*>(text), static_cast<std::size_t>(length));
}

std::u16string MenuText(HMENU menu, UINT position) {
  wchar_t text[256] = {};
  const int length = GetMenuStringW(menu, position, text, 256, MF_BYPOSITION);
  return std::u16string(reinterpret_cast<const char16_t*>(text), static_cast<std::size_t>(length));
}

RECT ClientRectOf(HWND child, HWND parent) {
  RECT rect;
  GetWindowRect(child, &rect);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

class Win32Window : public testing::Test {
 protected:
  void SetUp() override { Open({u"velmora.exe", u"/ENGLISH"}); }

  void TearDown() override {
    Form.reset();
    SetModifiers(false, false);
    fs::remove(Settings);
  }

  void Open(std::vector<Text> commandLine) {
    Form.reset();
    SetModifiers(false, false);
    Settings = (fs::temp_directory_path() / ("velmora-win32-" + std::to_string(GetCurrentProcessId()) + ".INI"))
                   .string();
    fs::remove(Settings);
    SetCommandLine(std::move(commandLine));
    auto output = std::make_unique<midi::TRecordingOutput>();
    Output = output.get();
    Form = std::make_unique<TfrmMain>(GetModuleHandleW(nullptr), std::move(output), Settings);
    Form->Show(SW_SHOWNORMAL);
    ProcessPendingMessages();
    Output->Messages.clear();
  }

  // The state GetKeyState reports, as if Shift and Ctrl were held.
  static void SetModifiers(bool shift, bool ctrl) {
    BYTE state[256];
    GetKeyboardState(state);
    state[VK_SHIFT] = shift ? 0x80 : 0;
    state[VK_CONTROL] = ctrl ? 0x80 : 0;
    SetKeyboardState(state);
  }

  // A key message through the queue, as the window system delivers it:
  // the menu shortcuts are taken on the way.
  void Key(UINT message, WPARAM key, bool alt = false) {
    LPARAM data = 1;
    if (alt) data |= 0x20000000;
    if (message == WM_KEYUP || message == WM_SYSKEYUP) data |= static_cast<LPARAM>(0xC0000000);
    PostMessageW(Form->Handle, message, key, data);
    ProcessPendingMessages();
  }

  HWND KeyWindow(std::string_view name) {
    for (TShapeWindow& shape : Form->Shapes)
      if (shape.Model->Name() == name) return shape.Handle;
    return nullptr;
  }

  // The names of the keys shown in their pressed colour.
  std::string Lit() {
    std::string lit;
    for (TShapeWindow& shape : Form->Shapes)
      if (shape.Model->BrushColor() == shape.Model->PressedColor()) lit += std::string(shape.Model->Name()) + " ";
    return lit;
  }

  std::string Settings;
  std::unique_ptr<TfrmMain> Form;
  midi::TRecordingOutput* Output = nullptr;
};

TEST_F(Win32Window, ClientAreaKeysAndPanelsLieWhereDeclared) {
  RECT client;
  GetClientRect(Form->Handle, &client);
  EXPECT_EQ(client.right, 273);
  EXPECT_EQ(client.bottom, 241);
  const LONG style = GetWindowLongW(Form->Handle, GWL_STYLE);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style & WS_THICKFRAME);

  for (const TShapeWindow& shape : Form->Shapes) {
    SCOPED_TRACE(std::string(shape.Model->Name()));
    const TKeyLayout& layout = shape.Model->Layout;
    const RECT rect = ClientRectOf(shape.Handle, Form->Handle);
    EXPECT_EQ(rect.left, layout.Left);
    EXPECT_EQ(rect.top, layout.Top);
    EXPECT_EQ(rect.right - rect.left, layout.Width);
    EXPECT_EQ(rect.bottom - rect.top, layout.Height);
  }
  for (const auto& [panel, top] : {std::pair{Form->PanelOctave, 144}, std::pair{Form->PanelInstrument, 184}}) {
    const RECT rect = ClientRectOf(panel, Form->Handle);
    EXPECT_EQ(rect.left, 24);
    EXPECT_EQ(rect.top, top);
    EXPECT_EQ(rect.right - rect.left, 225);
    EXPECT_EQ(rect.bottom - rect.top, 33);
  }
  EXPECT_EQ(WindowText(Form->PanelOctave), u"Octave 4");
  EXPECT_EQ(WindowText(Form->PanelInstrument), u"[0] Acoustic Grand Piano");
}

TEST_F(Win32Window, CaptionAndMenuFollowTheLanguageOfStartUp) {
  struct Case {
    Text parameter;
    Text caption, file, quit, help, about;
  };
  const Case cases[] = {
      {u"/SWEDISH", u"Velmora 1.0", u"&Arkiv", u"&Avsluta!\tCtrl+Q", u"&Hj\u00e4lp", u"&Om...\tF1"},
      {u"/ENGLISH", u"KR-Velmora 1.0", u"&File", u"&Quit!\tCtrl+Q", u"&Help", u"&About...\tF1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.parameter));
    Application.Title = u"Velmora 1.0";
    Open({u"velmora.exe", c.parameter});
    EXPECT_EQ(WindowText(Form->Handle), c.caption);
    EXPECT_EQ(Application.Title, c.caption);
    EXPECT_EQ(MenuText(Form->mnuMain, 0), c.file);
    EXPECT_EQ(MenuText(Form->mnuMainFile, 0), c.quit);
    EXPECT_EQ(MenuText(Form->mnuMain, 1), c.help);
    EXPECT_EQ(MenuText(Form->mnuMainHelp, 0), c.about);
  }
}

TEST_F(Win32Window, TheTopmostKeyUnderAPointGetsIt) {
  struct Case {
    int x, y;
    const char* key;
  };
  const Case cases[] = {
      {40, 114, "C"}, {50, 40, "C#"},  // a black key over a white one
      {48, 32, "C#"}, {47, 32, "C"},  {56, 114, "D"},  // the shared column is the right key's
      {55, 114, "C"}, {248, 128, "B"}, {64, 88, "C#"}, {65, 88, "D"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    EXPECT_EQ(ChildWindowFromPointEx(Form->Handle, POINT{c.x, c.y}, CWP_SKIPINVISIBLE), KeyWindow(c.key));
  }
  EXPECT_EQ(ChildWindowFromPointEx(Form->Handle, POINT{23, 23}, CWP_SKIPINVISIBLE), Form->Handle);
}

TEST_F(Win32Window, KeyMessagesPlayWithTheShiftStateOfTheirMoment) {
  struct Case {
    const char* name;
    WPARAM key;
    bool shift, ctrl, alt;
    const char* lit;  // while held
    std::vector<std::uint32_t> messages;  // press and release
  };
  const std::vector<Case> cases = {
      {"C", 'C', false, false, false, "C ", {NoteOnMsg(48), NoteOffMsg(48)}},
      {"Shift+C", 'C', true, false, false, "C# ", {NoteOnMsg(49), NoteOffMsg(49)}},
      {"Shift+A", 'A', true, false, false, "A# ", {NoteOnMsg(58), NoteOffMsg(58)}},
      {"B", 'B', false, false, false, "B ", {NoteOnMsg(59), NoteOffMsg(59)}},
      {"Shift+E: no black key", 'E', true, false, false, "", {}},
      {"Ctrl+C", 'C', false, true, false, "", {}},
      {"Alt+C", 'C', false, false, true, "", {}},
      {"Ctrl+Shift+D", 'D', true, true, false, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Output->Messages.clear();
    SetModifiers(c.shift, c.ctrl);
    Key(c.alt ? WM_SYSKEYDOWN : WM_KEYDOWN, c.key, c.alt);
    EXPECT_EQ(Lit(), c.lit);
    Key(c.alt ? WM_SYSKEYDOWN : WM_KEYDOWN, c.key, c.alt);  // auto-repeat: silent
    Key(c.alt ? WM_SYSKEYUP : WM_KEYUP, c.key, c.alt);
    EXPECT_EQ(Lit(), "");
    EXPECT_EQ(Output->Messages, c.messages);
  }
}

TEST_F(Win32Window, OctaveAndInstrumentKeysReachTheirPanels) {
  struct Case {
    WPARAM key;
    bool shift;
    Text octave, instrument;
  };
  const Case steps[] = {
      {VK_OEM_PLUS, false, u"Octave 5", u"[0] Acoustic Grand Piano"},
      {VK_ADD, false, u"Octave 6", u"[0] Acoustic Grand Piano"},
      {VK_OEM_PLUS, true, u"Octave 6", u"[0] Acoustic Grand Piano"},  // Shift+= is no octave key
      {VK_SUBTRACT, false, u"Octave 5", u"[0] Acoustic Grand Piano"},
      {VK_OEM_MINUS, false, u"Octave 4", u"[0] Acoustic Grand Piano"},
      {VK_NEXT, false, u"Octave 4", u"[1] Bright Acoustic Piano"},
      {VK_PRIOR, false, u"Octave 4", u"[0] Acoustic Grand Piano"},
      {VK_PRIOR, false, u"Octave 4", u"[127] Gunshot"},
  };
  for (const Case& c : steps) {
    SCOPED_TRACE(ToUtf8(c.octave + u" " + c.instrument));
    SetModifiers(c.shift, false);
    Key(WM_KEYDOWN, c.key);
    Key(WM_KEYUP, c.key);
    EXPECT_EQ(WindowText(Form->PanelOctave), c.octave);
    EXPECT_EQ(WindowText(Form->PanelInstrument), c.instrument);
  }
  EXPECT_EQ(Output->Messages, (std::vector<std::uint32_t>{ProgramChangeMsg(1), ProgramChangeMsg(0), ProgramChangeMsg(127)}));
}

TEST_F(Win32Window, LeftButtonCapturesOthersDoNot) {
  const HWND g = KeyWindow("G");
  SendMessageW(g, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  EXPECT_EQ(Lit(), "G ");
  EXPECT_EQ(GetCapture(), g);
  SendMessageW(g, WM_LBUTTONUP, 0, MAKELPARAM(500, 500));
  EXPECT_EQ(Lit(), "");
  EXPECT_EQ(GetCapture(), nullptr);

  for (const auto& [down, up] : {std::pair{WM_RBUTTONDOWN, WM_RBUTTONUP}, std::pair{WM_MBUTTONDOWN, WM_MBUTTONUP}}) {
    SendMessageW(g, down, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(Lit(), "G ");
    EXPECT_EQ(GetCapture(), nullptr);
    SendMessageW(g, up, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(Lit(), "");
  }
  EXPECT_EQ(Output->Messages, (std::vector<std::uint32_t>{NoteOnMsg(55), NoteOffMsg(55), NoteOnMsg(55),
                                                          NoteOffMsg(55), NoteOnMsg(55), NoteOffMsg(55)}));
}

TEST_F(Win32Window, ACaptureTakenAwayReleasesTheKeyOnce) {
  const HWND a = KeyWindow("A");
  SendMessageW(a, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  EXPECT_EQ(Lit(), "A ");
  SetCapture(Form->Handle);  // as a message box opening does
  EXPECT_EQ(Lit(), "");
  ReleaseCapture();
  SendMessageW(a, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(Output->Messages, (std::vector<std::uint32_t>{NoteOnMsg(57), NoteOffMsg(57)}));
}

bool UnderWine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// The clipboard's 8-bit text up to its zero byte, never past the block.
TEST_F(Win32Window, ClipboardTextStopsAtTheZeroOrTheEndOfTheBlock) {
  // Wine quirk: SetClipboardData overwrites the last byte of a CF_TEXT block
  // with a zero, where Windows leaves the block as it was given.
  const std::string unterminated = UnderWine() ? "AB" : "ABC";
  struct Case {
    const char* name;
    std::string block;  // empty: nothing on the clipboard
    std::string text;
  };
  const Case cases[] = {
      {"song", std::string("$-MIDI-$ C d\0", 13), "$-MIDI-$ C d"},
      {"zero inside", std::string("AB\0CD\0", 6), "AB"},
      {"no zero at all", "ABC", unterminated},
      {"byte values kept", std::string("\xE9\x80 x\0", 5), "\xE9\x80 x"},
      {"empty clipboard", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(OpenClipboard(Form->Handle));
    EmptyClipboard();
    if (!c.block.empty()) {
      HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, c.block.size());
      std::copy(c.block.begin(), c.block.end(), static_cast<char*>(GlobalLock(block)));
      GlobalUnlock(block);
      ASSERT_NE(SetClipboardData(CF_TEXT, block), nullptr);
    }
    CloseClipboard();
    EXPECT_EQ(GetClipboardText(), c.text);
  }
}

// F1 opens the About box owned by the window, with its caption of the
// moment; the song trigger is not a shortcut.
TEST_F(Win32Window, F1OpensTheAboutBoxOwnedByTheWindow) {
  static HWND owner = nullptr;
  static bool found = false;
  owner = Form->Handle;
  found = false;
  const UINT_PTR timer = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) {
    if (HWND box = FindWindowW(L"#32770", L"About KR-Velmora 1.0")) {
      found = GetWindow(box, GW_OWNER) == owner;
      PostMessageW(box, WM_COMMAND, IDOK, 0);
    }
  });
  Key(WM_KEYDOWN, VK_F1);  // returns once the box is closed
  KillTimer(nullptr, timer);
  EXPECT_TRUE(found);
  Key(WM_KEYUP, VK_F1);
  EXPECT_FALSE(Terminated());
}

// A changed system setting puts the user's default locale back on the
// thread: texts made afterwards follow it, the caption stays.
TEST_F(Win32Window, SettingsAnnouncementTakesTheUsersLocaleAgain) {
  Open({u"velmora.exe"});
  const Text caption = WindowText(Form->Handle);
  const LCID user = GetUserDefaultLCID();
  const LCID other = user == 1053 ? 1033 : 1053;
  ASSERT_TRUE(SetThreadLocale(other));
  Key(WM_KEYDOWN, VK_ADD);
  EXPECT_EQ(WindowText(Form->PanelOctave), other == 1053 ? u"Oktav 5" : u"Octave 5");
  SendMessageW(Form->Handle, WM_SETTINGCHANGE, 0, 0);
  EXPECT_EQ(LocaleIdentifier(), user);
  Key(WM_KEYDOWN, VK_ADD);
  EXPECT_EQ(WindowText(Form->PanelOctave), user == 1053 ? u"Oktav 6" : u"Octave 6");
  EXPECT_EQ(WindowText(Form->Handle), caption);
}

// Last: the quit request cannot be taken back. Ctrl+Q is taken by the menu
// and marks the application as ending; the window stays until the loop
// has stopped, and the settings are written when it goes.
TEST_F(Win32Window, CtrlQEndsTheLoopAndTheEndWritesTheSettings) {
  Key(WM_KEYDOWN, VK_ADD);
  SetModifiers(false, true);
  Key(WM_KEYDOWN, 'Q');
  EXPECT_TRUE(Terminated());
  EXPECT_TRUE(IsWindow(Form->Handle));
  EXPECT_FALSE(fs::exists(Settings));
  Form.reset();
  EXPECT_EQ(ReadIniInteger("Main", "Octave", -1, Settings), 5);
  EXPECT_EQ(ReadIniInteger("Main", "Instrument", -1, Settings), 0);
}

}  // namespace
}  // namespace velmora
