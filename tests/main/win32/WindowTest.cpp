// The Windows window: geometry, stacking, menu, key and mouse routing, the
// About box, the clipboard and the settings announcement, driven through
// the window system's own messages. Runs in Wine on a private X server.
// One file, though long: one process in Wine holds every case, and each
// part is a table of messages and what they must do.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "main/Application.h"
#include "main/Midi.h"
#include "main/win32/ClipboardToolz.h"
#include "main/win32/FormToolz.h"
#include "main/win32/TfrmMain.h"
#include "support/KeyGeometry.h"
#include "support/RecordingOutput.h"
#include "tests/main/win32/KeyMessage.h"
#include "toolz/INIToolz.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::kDeclaredKeys;
using test::TKeyGeometry;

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

std::string Describe(const RECT& rect) {
  return std::to_string(rect.left) + "," + std::to_string(rect.top) + "-" + std::to_string(rect.right) + "," +
         std::to_string(rect.bottom);
}

class Win32Window : public testing::Test {
 protected:
  void SetUp() override { Open({u"velmora.exe", u"/ENGLISH"}); }

  void TearDown() override {
    form_.reset();
    SetModifiers(false, false);
    fs::remove(settings_);
  }

  void Open(std::vector<Text> commandLine, const midi::TMidiSettings& settings = {}) {
    form_.reset();
    SetModifiers(false, false);
    settings_ =
        (fs::temp_directory_path() / ("velmora-win32-" + std::to_string(GetCurrentProcessId()) + ".INI")).string();
    fs::remove(settings_);
    SetCommandLine(std::move(commandLine));
    auto output = std::make_unique<midi::TRecordingOutput>();
    output_ = output.get();
    form_ = std::make_unique<TfrmMain>(GetModuleHandleW(nullptr), std::move(output), settings_, settings);
    form_->Show(SW_SHOWNORMAL);
    ProcessPendingMessages();
    output_->Messages.clear();
  }

  // The state GetKeyState reports, as if Shift and Ctrl were held.
  static void SetModifiers(bool shift, bool ctrl) {
    BYTE state[256];
    GetKeyboardState(state);
    state[VK_SHIFT] = shift ? 0x80 : 0;
    state[VK_CONTROL] = ctrl ? 0x80 : 0;
    SetKeyboardState(state);
  }

  void Key(UINT message, WPARAM key, bool alt = false, bool repeat = false) {
    PostKeyMessage(form_->Handle, message, key, alt, repeat);
  }

  HWND KeyWindow(std::string_view name) {
    for (TShapeWindow& shape : form_->Shapes)
      if (shape.Model->Name() == name) return shape.Handle;
    return nullptr;
  }

  // The names of the keys shown in their pressed colour.
  std::string Lit() {
    std::string lit;
    for (TShapeWindow& shape : form_->Shapes)
      if (shape.Model->BrushColor() == shape.Model->PressedColor()) lit += std::string(shape.Model->Name()) + " ";
    return lit;
  }

  std::string settings_;
  std::unique_ptr<TfrmMain> form_;
  midi::TRecordingOutput* output_ = nullptr;
};

TEST_F(Win32Window, ClientAreaKeysAndPanelsLieWhereDeclared) {
  RECT client;
  GetClientRect(form_->Handle, &client);
  EXPECT_EQ(client.right, 273);
  EXPECT_EQ(client.bottom, 241);
  const LONG style = GetWindowLongW(form_->Handle, GWL_STYLE);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style & WS_THICKFRAME);

  for (std::size_t i = 0; i < form_->Shapes.size(); ++i) {
    const TShapeWindow& shape = form_->Shapes[i];
    const TKeyGeometry& k = kDeclaredKeys[i];
    SCOPED_TRACE(std::string(k.Name));
    EXPECT_EQ(shape.Model->Name(), k.Name);
    EXPECT_EQ(shape.Model->Tag(), k.Tag);
    const RECT rect = ClientRectOf(shape.Handle, form_->Handle);
    EXPECT_EQ(rect.left, k.Left);
    EXPECT_EQ(rect.top, k.Top);
    EXPECT_EQ(rect.right - rect.left, k.Width);
    EXPECT_EQ(rect.bottom - rect.top, k.Height);
  }
  for (const auto& [panel, top] : {std::pair{form_->PanelOctave, 144}, std::pair{form_->PanelInstrument, 184}}) {
    const RECT rect = ClientRectOf(panel, form_->Handle);
    EXPECT_EQ(rect.left, 24);
    EXPECT_EQ(rect.top, top);
    EXPECT_EQ(rect.right - rect.left, 225);
    EXPECT_EQ(rect.bottom - rect.top, 33);
  }
  EXPECT_EQ(WindowText(form_->PanelOctave), u"Octave 4");
  EXPECT_EQ(WindowText(form_->PanelInstrument), u"[0] Acoustic Grand Piano");
}

// The layout at 96 dots per inch at another resolution: edges are scaled,
// not sizes, so keys that share a pixel column at 96 still meet at any
// resolution instead of drifting apart by a rounding.
TEST(Win32Layout, EdgesScaleFromTheLayoutAt96DotsPerInch) {
  struct TCase {
    int Dpi;
    int Left, Top, Width, Height;       // at 96
    LONG SLeft, STop, SRight, SBottom;  // at dpi
  };
  const TCase cases[] = {
      {96, 24, 24, 33, 105, 24, 24, 57, 129},    // C as laid out
      {192, 24, 24, 33, 105, 48, 48, 114, 258},  // twice
      {144, 24, 24, 33, 105, 36, 36, 86, 194},   // 85.5 and 193.5 round up
      {120, 56, 24, 33, 105, 70, 30, 111, 161},  // D at 125 %: 111.25, 161.25
      {120, 24, 24, 33, 105, 30, 30, 71, 161},   // C's right edge still covers D's left
      {168, 0, 0, 273, 241, 0, 0, 478, 422},     // the client area at 175 %
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Dpi) + " dpi, " + std::to_string(c.Left) + "," + std::to_string(c.Top));
    const RECT rect = ScaledBounds(c.Left, c.Top, c.Width, c.Height, c.Dpi);
    EXPECT_EQ(rect.left, c.SLeft);
    EXPECT_EQ(rect.top, c.STop);
    EXPECT_EQ(rect.right, c.SRight);
    EXPECT_EQ(rect.bottom, c.SBottom);
  }
}

TEST_F(Win32Window, CaptionAndMenuFollowTheLanguageOfStartUp) {
  struct TCase {
    Text Parameter;
    Text Caption, File, Quit, Help, About;
  };
  const TCase cases[] = {
      {u"/SWEDISH", u"Velmora 1.0", u"&Arkiv", u"&Avsluta!\tCtrl+Q", u"&Hj\u00e4lp", u"&Om...\tF1"},
      {u"/ENGLISH", u"KR-Velmora 1.0", u"&File", u"&Quit!\tCtrl+Q", u"&Help", u"&About...\tF1"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(ToUtf8(c.Parameter));
    Application.Title = u"Velmora 1.0";
    Open({u"velmora.exe", c.Parameter});
    EXPECT_EQ(WindowText(form_->Handle), c.Caption);
    EXPECT_EQ(Application.Title, c.Caption);
    EXPECT_EQ(MenuText(form_->mnuMain, 0), c.File);
    EXPECT_EQ(MenuText(form_->mnuMainFile, 0), c.Quit);
    EXPECT_EQ(MenuText(form_->mnuMain, 1), c.Help);
    EXPECT_EQ(MenuText(form_->mnuMainHelp, 0), c.About);
  }
}

TEST_F(Win32Window, TheTopmostKeyUnderAPointGetsIt) {
  struct TCase {
    int X, Y;
    const char* Key;
  };
  const TCase cases[] = {
      {40, 114, "C"}, {50, 40, "C#"},                   // a black key over a white one
      {48, 32, "C#"}, {47, 32, "C"},   {56, 114, "D"},  // the shared column is the right key's
      {55, 114, "C"}, {248, 128, "B"}, {64, 88, "C#"}, {65, 88, "D"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.X) + "," + std::to_string(c.Y));
    EXPECT_EQ(ChildWindowFromPointEx(form_->Handle, POINT{c.X, c.Y}, CWP_SKIPINVISIBLE), KeyWindow(c.Key));
  }
  EXPECT_EQ(ChildWindowFromPointEx(form_->Handle, POINT{23, 23}, CWP_SKIPINVISIBLE), form_->Handle);
}

TEST_F(Win32Window, KeyMessagesPlayWithTheShiftStateOfTheirMoment) {
  struct TCase {
    const char* Name;
    WPARAM Key;
    bool Shift, Ctrl, Alt;
    const char* Lit;                      // while held
    std::vector<std::uint32_t> Messages;  // press and release
  };
  const std::vector<TCase> cases = {
      {"C", 'C', false, false, false, "C ", {NoteOnMsg(48), NoteOffMsg(48)}},
      {"Shift+C", 'C', true, false, false, "C# ", {NoteOnMsg(49), NoteOffMsg(49)}},
      {"Shift+A", 'A', true, false, false, "A# ", {NoteOnMsg(58), NoteOffMsg(58)}},
      {"B", 'B', false, false, false, "B ", {NoteOnMsg(59), NoteOffMsg(59)}},
      {"Shift+E: no black key", 'E', true, false, false, "", {}},
      {"Ctrl+C", 'C', false, true, false, "", {}},
      {"Alt+C", 'C', false, false, true, "", {}},
      {"Ctrl+Shift+D", 'D', true, true, false, "", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    output_->Messages.clear();
    SetModifiers(c.Shift, c.Ctrl);
    Key(c.Alt ? WM_SYSKEYDOWN : WM_KEYDOWN, c.Key, c.Alt);
    EXPECT_EQ(Lit(), c.Lit);
    Key(c.Alt ? WM_SYSKEYDOWN : WM_KEYDOWN, c.Key, c.Alt, true);  // auto-repeat: silent
    Key(c.Alt ? WM_SYSKEYUP : WM_KEYUP, c.Key, c.Alt);
    EXPECT_EQ(Lit(), "");
    EXPECT_EQ(output_->Messages, c.Messages);
  }
}

// A key held while another window has the focus stays the key it was: the
// window system may go on repeating it with a modifier pressed there (Wine
// on X11 does), and those repeats are not Shift+C. A key let go meanwhile
// is pressed anew when it comes back.
TEST_F(Win32Window, AKeyHeldAcrossAFocusChangeKeepsItsShiftState) {
  Key(WM_KEYDOWN, 'C');
  SendMessageW(form_->Handle, WM_KILLFOCUS, 0, 0);
  SendMessageW(form_->Handle, WM_SETFOCUS, 0, 0);
  SetModifiers(true, false);
  Key(WM_KEYDOWN, 'C', false, true);  // repeats, now with Shift
  Key(WM_KEYDOWN, 'C', false, true);
  Key(WM_KEYUP, 'C');  // Shift+C's release: C sounds on
  SetModifiers(false, false);
  EXPECT_EQ(Lit(), "C ");
  Key(WM_KEYDOWN, 'C');
  Key(WM_KEYUP, 'C');
  EXPECT_EQ(output_->Messages, (std::vector<std::uint32_t>{NoteOnMsg(48), NoteOffMsg(48)}));

  output_->Messages.clear();
  Key(WM_KEYDOWN, 'C');
  SendMessageW(form_->Handle, WM_KILLFOCUS, 0, 0);  // C goes up elsewhere
  SendMessageW(form_->Handle, WM_SETFOCUS, 0, 0);
  SetModifiers(true, false);
  Key(WM_KEYDOWN, 'C');  // a new press, not a repeat
  Key(WM_KEYUP, 'C');
  SetModifiers(false, false);
  EXPECT_EQ(output_->Messages, (std::vector<std::uint32_t>{NoteOnMsg(48), NoteOnMsg(49), NoteOffMsg(49)}));
}

TEST_F(Win32Window, OctaveAndInstrumentKeysReachTheirPanels) {
  struct TCase {
    WPARAM Key;
    bool Shift;
    Text Octave, Instrument;
  };
  const TCase steps[] = {
      {VK_OEM_PLUS, false, u"Octave 5", u"[0] Acoustic Grand Piano"},
      {VK_ADD, false, u"Octave 6", u"[0] Acoustic Grand Piano"},
      {VK_OEM_PLUS, true, u"Octave 6", u"[0] Acoustic Grand Piano"},  // Shift+= is no octave key
      {VK_SUBTRACT, false, u"Octave 5", u"[0] Acoustic Grand Piano"},
      {VK_OEM_MINUS, false, u"Octave 4", u"[0] Acoustic Grand Piano"},
      {VK_NEXT, false, u"Octave 4", u"[1] Bright Acoustic Piano"},
      {VK_PRIOR, false, u"Octave 4", u"[0] Acoustic Grand Piano"},
      {VK_PRIOR, false, u"Octave 4", u"[127] Gunshot"},
  };
  for (const TCase& c : steps) {
    SCOPED_TRACE(ToUtf8(c.Octave + u" " + c.Instrument));
    SetModifiers(c.Shift, false);
    Key(WM_KEYDOWN, c.Key);
    Key(WM_KEYUP, c.Key);
    EXPECT_EQ(WindowText(form_->PanelOctave), c.Octave);
    EXPECT_EQ(WindowText(form_->PanelInstrument), c.Instrument);
  }
  EXPECT_EQ(output_->Messages,
            (std::vector<std::uint32_t>{ProgramChangeMsg(1), ProgramChangeMsg(0), ProgramChangeMsg(127)}));
}

// [MIDI] ReleaseOnFocusLoss=1: as the focus goes (or a menu takes the
// keyboard), the keys the keyboard and the left button hold go silent and
// idle; the key's repeats and its late key-up, the button's late release, do
// nothing. Without it they sound on until their releases come.
TEST_F(Win32Window, TheFocusLossReleasesHeldKeysOnlyWhenAskedTo) {
  for (const UINT loss : {WM_KILLFOCUS, WM_ENTERMENULOOP}) {
    for (const bool release : {false, true}) {
      SCOPED_TRACE(std::to_string(loss) + (release ? " ReleaseOnFocusLoss=1" : " without it"));
      midi::TMidiSettings settings;
      settings.ReleaseOnFocusLoss = release;
      Open({u"velmora.exe", u"/ENGLISH"}, settings);
      const HWND e = KeyWindow("E");
      Key(WM_KEYDOWN, 'C');
      SendMessageW(e, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
      SendMessageW(form_->Handle, loss, 0, 0);
      const std::vector<std::uint32_t> held = {NoteOnMsg(48), NoteOnMsg(52)};
      const std::vector<std::uint32_t> released = {NoteOnMsg(48), NoteOnMsg(52), NoteOffMsg(48), NoteOffMsg(52)};
      EXPECT_EQ(output_->Messages, release ? released : held);
      EXPECT_EQ(Lit(), release ? "" : "C E ");
      Key(WM_KEYDOWN, 'C', false, true);  // held on: it repeats
      Key(WM_KEYUP, 'C');
      SendMessageW(e, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
      EXPECT_EQ(Lit(), "");
      EXPECT_EQ(output_->Messages, released);
      // A new press plays as ever.
      output_->Messages.clear();
      Key(WM_KEYDOWN, 'C');
      Key(WM_KEYUP, 'C');
      EXPECT_EQ(output_->Messages, (std::vector<std::uint32_t>{NoteOnMsg(48), NoteOffMsg(48)}));
    }
  }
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
  EXPECT_EQ(output_->Messages, (std::vector<std::uint32_t>{NoteOnMsg(55), NoteOffMsg(55), NoteOnMsg(55), NoteOffMsg(55),
                                                           NoteOnMsg(55), NoteOffMsg(55)}));
}

// Mouse messages go to the window that holds the capture, the key that the
// left button holds, wherever the pointer is. A press of another button
// plays the key under the pointer all the same, and its release releases
// the key under the pointer then; only the left button follows its capture.
TEST_F(Win32Window, WhileTheLeftButtonHoldsAKeyOtherButtonsPlayTheKeyUnderThePointer) {
  struct TStep {
    UINT Message;
    POINT At;  // client coordinates of the form
  };
  struct TCase {
    const char* Name;
    std::vector<TStep> Steps;
    std::vector<std::uint32_t> Messages;
  };
  const POINT c{40, 114}, d{72, 114}, e{104, 114}, f{136, 114}, cs{56, 60}, outside{260, 230};
  const std::vector<TCase> cases = {
      {"left on C, right on D and up there, left up over D",
       {{WM_LBUTTONDOWN, c}, {WM_RBUTTONDOWN, d}, {WM_RBUTTONUP, d}, {WM_LBUTTONUP, d}},
       {NoteOnMsg(48), NoteOnMsg(50), NoteOffMsg(50), NoteOffMsg(48)}},
      {"middle on E, left on F, middle up over E, left up over E",
       {{WM_MBUTTONDOWN, e}, {WM_LBUTTONDOWN, f}, {WM_MBUTTONUP, e}, {WM_LBUTTONUP, e}},
       {NoteOnMsg(52), NoteOnMsg(53), NoteOffMsg(52), NoteOffMsg(53)}},
      {"the black key is the one under the pointer",
       {{WM_LBUTTONDOWN, c}, {WM_RBUTTONDOWN, cs}, {WM_RBUTTONUP, cs}, {WM_LBUTTONUP, c}},
       {NoteOnMsg(48), NoteOnMsg(49), NoteOffMsg(49), NoteOffMsg(48)}},
      // Last: D sounds on.
      {"a release over no key releases none",
       {{WM_LBUTTONDOWN, c}, {WM_RBUTTONDOWN, d}, {WM_RBUTTONUP, outside}, {WM_LBUTTONUP, outside}},
       {NoteOnMsg(48), NoteOnMsg(50), NoteOffMsg(48)}},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Name);
    output_->Messages.clear();
    for (const TStep& step : k.Steps) {
      // As the window system delivers it: to the capture, else to the
      // topmost window under the pointer, in that window's coordinates.
      HWND target = GetCapture();
      if (target == nullptr) target = ChildWindowFromPointEx(form_->Handle, step.At, CWP_SKIPINVISIBLE);
      POINT at = step.At;
      MapWindowPoints(form_->Handle, target, &at, 1);
      SendMessageW(target, step.Message, 0, MAKELPARAM(at.x, at.y));
    }
    EXPECT_EQ(output_->Messages, k.Messages);
    EXPECT_EQ(GetCapture(), nullptr);
  }
}

TEST_F(Win32Window, ACaptureTakenAwayReleasesTheKeyOnce) {
  const HWND a = KeyWindow("A");
  SendMessageW(a, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  EXPECT_EQ(Lit(), "A ");
  SetCapture(form_->Handle);  // as a message box opening does
  EXPECT_EQ(Lit(), "");
  ReleaseCapture();
  SendMessageW(a, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(output_->Messages, (std::vector<std::uint32_t>{NoteOnMsg(57), NoteOffMsg(57)}));
}

// A window that is disabled (as the owner of a modal box is) cancels its
// modes: a key that the left button holds is released then.
TEST_F(Win32Window, DisablingTheWindowReleasesTheKeyTheLeftButtonHolds) {
  const HWND b = KeyWindow("B");
  SendMessageW(b, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  ASSERT_EQ(GetCapture(), b);
  EnableWindow(form_->Handle, FALSE);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(Lit(), "");
  EnableWindow(form_->Handle, TRUE);
  SendMessageW(b, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(output_->Messages, (std::vector<std::uint32_t>{NoteOnMsg(59), NoteOffMsg(59)}));
}

bool UnderWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// The clipboard's 8-bit text up to its zero byte, never past the block.
TEST_F(Win32Window, ClipboardTextStopsAtTheZeroOrTheEndOfTheBlock) {
  // Wine quirk: SetClipboardData overwrites the last byte of a CF_TEXT block
  // with a zero, where Windows leaves the block as it was given.
  const std::string unterminated = UnderWine() ? "AB" : "ABC";
  struct TCase {
    const char* Name;
    std::string Block;  // empty: nothing on the clipboard
    std::string Text;
  };
  const TCase cases[] = {
      {"song", std::string("$-MIDI-$ C d\0", 13), "$-MIDI-$ C d"},
      {"zero inside", std::string("AB\0CD\0", 6), "AB"},
      {"no zero at all", "ABC", unterminated},
      {"byte values kept", std::string("\xE9\x80 x\0", 5), "\xE9\x80 x"},
      {"empty clipboard", "", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(OpenClipboard(form_->Handle));
    EmptyClipboard();
    if (!c.Block.empty()) {
      HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, c.Block.size());
      std::copy(c.Block.begin(), c.Block.end(), static_cast<char*>(GlobalLock(block)));
      GlobalUnlock(block);
      ASSERT_NE(SetClipboardData(CF_TEXT, block), nullptr);
    }
    CloseClipboard();
    EXPECT_EQ(GetClipboardText(), c.Text);
  }
}

// F1 opens the About box owned by the window, with its caption of the
// moment; the song trigger is not a shortcut.
TEST_F(Win32Window, F1OpensTheAboutBoxOwnedByTheWindow) {
  static HWND owner = nullptr;
  static bool found = false;
  owner = form_->Handle;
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

// The menu takes its shortcuts while the left button holds a key, though
// the mouse is captured then. The About box that F1 opens takes the capture
// away, and the key gets its mouse-up at that moment.
TEST_F(Win32Window, F1WhileTheLeftButtonHoldsAKeyOpensTheAboutBoxAndReleasesTheKey) {
  static HWND owner = nullptr;
  static bool found = false;
  static std::string litWhileOpen;
  static std::vector<std::uint32_t> sentWhileOpen;
  static decltype(this) test = nullptr;
  owner = form_->Handle;
  found = false;
  test = this;
  const HWND e = KeyWindow("E");
  SendMessageW(e, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  ASSERT_EQ(GetCapture(), e);
  const UINT_PTR timer = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) {
    if (HWND box = FindWindowW(L"#32770", L"About KR-Velmora 1.0"); box != nullptr && !found) {
      found = GetWindow(box, GW_OWNER) == owner;
      litWhileOpen = test->Lit();
      sentWhileOpen = test->output_->Messages;
      PostMessageW(box, WM_COMMAND, IDOK, 0);
    }
  });
  Key(WM_KEYDOWN, VK_F1);  // returns once the box is closed
  KillTimer(nullptr, timer);
  EXPECT_TRUE(found);
  EXPECT_EQ(litWhileOpen, "");
  EXPECT_EQ(sentWhileOpen, (std::vector<std::uint32_t>{NoteOnMsg(52), NoteOffMsg(52)}));
  EXPECT_EQ(GetCapture(), nullptr);
  Key(WM_KEYUP, VK_F1);
  SendMessageW(e, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));  // the late release sends nothing
  EXPECT_EQ(output_->Messages, (std::vector<std::uint32_t>{NoteOnMsg(52), NoteOffMsg(52)}));
  EXPECT_FALSE(Terminated());
}

// A changed system setting puts the user's default locale back on the
// thread: texts made afterwards follow it, the caption stays.
TEST_F(Win32Window, SettingsAnnouncementTakesTheUsersLocaleAgain) {
  Open({u"velmora.exe"});
  const Text caption = WindowText(form_->Handle);
  const LCID user = GetUserDefaultLCID();
  const LCID other = user == 1053 ? 1033 : 1053;
  ASSERT_TRUE(SetThreadLocale(other));
  Key(WM_KEYDOWN, VK_ADD);
  EXPECT_EQ(WindowText(form_->PanelOctave), other == 1053 ? u"Oktav 5" : u"Octave 5");
  SendMessageW(form_->Handle, WM_SETTINGCHANGE, 0, 0);
  EXPECT_EQ(LocaleIdentifier(), user);
  Key(WM_KEYDOWN, VK_ADD);
  EXPECT_EQ(WindowText(form_->PanelOctave), user == 1053 ? u"Oktav 6" : u"Octave 6");
  EXPECT_EQ(WindowText(form_->Handle), caption);
}

// Moved to a screen of another resolution, the window takes the place and
// size that Windows suggests, and lays out its keys, panels and font anew
// from the layout at 96 dots per inch; and back again.
TEST_F(Win32Window, ADpiChangeRescalesTheClientAreaKeysPanelsAndFont) {
  const DWORD style = static_cast<DWORD>(GetWindowLongW(form_->Handle, GWL_STYLE));
  for (const int dpi : {144, 192, 120, 96}) {
    SCOPED_TRACE(std::to_string(dpi) + " dpi");
    RECT suggested = ScaledBounds(0, 0, 273, 241, dpi);
    AdjustWindowRectEx(&suggested, style, TRUE, 0);
    OffsetRect(&suggested, 100 - suggested.left, 40 - suggested.top);
    SendMessageW(form_->Handle, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));

    RECT frame;
    GetWindowRect(form_->Handle, &frame);
    EXPECT_EQ(frame.left, 100);
    EXPECT_EQ(frame.top, 40);
    RECT client;
    GetClientRect(form_->Handle, &client);
    EXPECT_EQ(client.right, MulDiv(273, dpi, 96));
    EXPECT_EQ(client.bottom, MulDiv(241, dpi, 96));
    for (std::size_t i = 0; i < form_->Shapes.size(); ++i) {
      const TKeyGeometry& k = kDeclaredKeys[i];
      SCOPED_TRACE(std::string(k.Name));
      const RECT expected = ScaledBounds(k.Left, k.Top, k.Width, k.Height, dpi);
      EXPECT_EQ(Describe(ClientRectOf(form_->Shapes[i].Handle, form_->Handle)), Describe(expected));
    }
    for (const auto& [panel, top] : {std::pair{form_->PanelOctave, 144}, std::pair{form_->PanelInstrument, 184}}) {
      const RECT expected = ScaledBounds(24, top, 225, 33, dpi);
      EXPECT_EQ(Describe(ClientRectOf(panel, form_->Handle)), Describe(expected));
      LOGFONTW font{};
      ASSERT_NE(GetObjectW(reinterpret_cast<HFONT>(SendMessageW(panel, WM_GETFONT, 0, 0)), sizeof font, &font), 0);
      EXPECT_EQ(font.lfHeight, -MulDiv(11, dpi, 96));
      EXPECT_STREQ(font.lfFaceName, L"Verdana");
    }
  }
}

// Windows may end the process as soon as WM_ENDSESSION returns: the
// settings are written and the output closed within it, and the program
// ends. A session end that was called off changes nothing.
TEST_F(Win32Window, TheEndOfTheSessionWritesTheSettingsAndClosesTheOutput) {
  Key(WM_KEYDOWN, VK_ADD);
  Key(WM_KEYDOWN, VK_NEXT);
  EXPECT_EQ(SendMessageW(form_->Handle, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
  SendMessageW(form_->Handle, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
  EXPECT_FALSE(fs::exists(settings_));
  EXPECT_EQ(output_->CloseCount, 0);

  SendMessageW(form_->Handle, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  EXPECT_EQ(ReadIniInteger("Main", "Octave", -1, settings_), 5);
  EXPECT_EQ(ReadIniInteger("Main", "Instrument", -1, settings_), 1);
  EXPECT_EQ(output_->CloseCount, 1);
  // Taken here, so that the tests after this one still run.
  MSG quit;
  EXPECT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

// Last: the quit request cannot be taken back. Ctrl+Q is taken by the menu,
// also while the left button holds a key, and marks the application as
// ending; the window stays until the loop has stopped, and the settings are
// written when it goes.
TEST_F(Win32Window, CtrlQEndsTheLoopAndTheEndWritesTheSettings) {
  Key(WM_KEYDOWN, VK_ADD);
  SendMessageW(KeyWindow("C"), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  ASSERT_NE(GetCapture(), nullptr);
  SetModifiers(false, true);
  Key(WM_KEYDOWN, 'Q');
  EXPECT_TRUE(Terminated());
  EXPECT_TRUE(IsWindow(form_->Handle));
  EXPECT_FALSE(fs::exists(settings_));
  form_.reset();
  EXPECT_EQ(ReadIniInteger("Main", "Octave", -1, settings_), 5);
  EXPECT_EQ(ReadIniInteger("Main", "Instrument", -1, settings_), 0);
}

}  // namespace
}  // namespace velmora
