// The Windows window as screen readers see it through Active Accessibility:
// the accessible objects the key and panel windows hand out, and the events
// they raise. Runs in Wine, in the window's own process.

#include <gtest/gtest.h>
// The platform's headers need windows.h first.
// clang-format off
#include "toolz/win32/Win32.h"
#include <commctrl.h>
#include <oleacc.h>
// clang-format on

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "main/Application.h"
#include "main/SongPlayer.h"
#include "main/win32/FormToolz.h"
#include "main/win32/TfrmMain.h"
#include "support/RecordingOutput.h"
#include "tests/main/win32/KeyMessage.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// One event raised: what, for which window.
struct TWinEvent {
  DWORD Event;
  HWND Window;
  bool operator==(const TWinEvent&) const = default;
};
// A global, because a WinEvent callback gets no pointer of the caller's. The hook's events arrive
// while the test's own thread takes messages, so the vector needs no lock.
std::vector<TWinEvent> gEvents;

void CALLBACK Record(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD, DWORD) {
  // The hooked range also covers events such as selection and location changes, and other objects
  // such as the caret. Only events about a window's whole client pass this test.
  if (object == OBJID_CLIENT && child == CHILDID_SELF) gEvents.push_back({event, window});
}

// Narrows each UTF-16 unit to one char, which is exact for the ASCII texts compared here. A null
// BSTR gives an empty string.
std::string Utf8(const BSTR text) {
  std::string out;
  for (const OLECHAR* c = text; c != nullptr && *c != 0; ++c) out += static_cast<char>(*c);
  return out;
}

class Win32Accessibility : public testing::Test {
 protected:
  void SetUp() override {
    CoInitialize(nullptr);
    settings_ =
        (fs::temp_directory_path() / ("velmora-win32-a11y-" + std::to_string(GetCurrentProcessId()) + ".INI")).string();
    // The form has to start without stored settings: the tests count on octave 4 and instrument 0.
    fs::remove(settings_);
    SetCommandLine({u"velmora.exe", u"/ENGLISH"});
    form_ =
        std::make_unique<TfrmMain>(GetModuleHandleW(nullptr), std::make_unique<midi::TRecordingOutput>(), settings_);
    form_->Show(SW_SHOWNORMAL);
    ProcessPendingMessages();
    // An out-of-context hook queues its events until this thread takes messages. It is set after
    // the form is shown and its messages are handled, so that the start-up is not recorded.
    hook_ = SetWinEventHook(EVENT_OBJECT_FOCUS, EVENT_OBJECT_NAMECHANGE, nullptr, Record, GetCurrentProcessId(), 0,
                            WINEVENT_OUTOFCONTEXT);
    // The vector outlives each fixture, so what an earlier test left unread goes here.
    gEvents.clear();
  }
  void TearDown() override {
    // The reverse of SetUp: the hook goes before the form, so closing the window records nothing,
    // and COM goes last, after the form.
    UnhookWinEvent(hook_);
    form_.reset();
    fs::remove(settings_);
    CoUninitialize();
  }

  // The accessible object a screen reader gets for a window's client.
  static IAccessible* ObjectOf(HWND window) {
    IAccessible* object = nullptr;
    // On success the caller owns one reference and must Release it. A failure is recorded here and
    // gives null, which the tests check before they use the object.
    const HRESULT result = AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                                      reinterpret_cast<void**>(&object));
    EXPECT_HRESULT_SUCCEEDED(result);
    return SUCCEEDED(result) ? object : nullptr;
  }
  static VARIANT Self() {
    VARIANT self;
    VariantInit(&self);
    // The accessibility calls take a child id in a VARIANT; CHILDID_SELF as VT_I4 means the object
    // itself, not one of its children.
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    return self;
  }
  // A text of the object: its name, its description.
  static std::string TextOf(IAccessible* object, HRESULT (STDMETHODCALLTYPE IAccessible::*get)(VARIANT, BSTR*)) {
    BSTR text = nullptr;
    // A marker of its own keeps a failed call apart from an object that succeeds with no text,
    // which gives an empty string.
    if (FAILED((object->*get)(Self(), &text))) return "(failed)";
    std::string out = Utf8(text);
    SysFreeString(text);
    return out;
  }
  static std::string Name(IAccessible* object) { return TextOf(object, &IAccessible::get_accName); }
  static std::string Description(IAccessible* object) { return TextOf(object, &IAccessible::get_accDescription); }
  static long Role(IAccessible* object) {
    VARIANT role;
    VariantInit(&role);
    return SUCCEEDED(object->get_accRole(Self(), &role)) && role.vt == VT_I4 ? role.lVal : -1;
  }
  static long State(IAccessible* object) {
    VARIANT state;
    VariantInit(&state);
    // The -1 of a failed call has all bits set, so it cannot pass for a key that is not pressed.
    return SUCCEEDED(object->get_accState(Self(), &state)) && state.vt == VT_I4 ? state.lVal : -1;
  }

  // Returns after the pending messages are handled, so a test can read the new state at once.
  void Key(UINT message, WPARAM key) { PostKeyMessage(form_->Handle, message, key); }
  HWND KeyWindow(std::string_view name) {
    for (TShapeWindow& shape : form_->Shapes)
      if (shape.Model->Name() == name) return shape.Handle;
    return nullptr;
  }
  void SetClipboard(const std::string& text) {
    ASSERT_TRUE(OpenClipboard(form_->Handle));
    EmptyClipboard();
    // One byte more than the text, for the terminating zero that CF_TEXT needs. Once
    // SetClipboardData succeeds the system owns the block, so it is not freed here.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
    std::copy(text.c_str(), text.c_str() + text.size() + 1, static_cast<char*>(GlobalLock(block)));
    GlobalUnlock(block);
    EXPECT_NE(SetClipboardData(CF_TEXT, block), nullptr);
    CloseClipboard();
  }
  std::vector<TWinEvent> Events() {
    // Handling messages is what delivers the queued events. The list is then emptied, so each call
    // returns just what came since the one before.
    ProcessPendingMessages();
    return std::exchange(gEvents, {});
  }

  std::string settings_;
  std::unique_ptr<TfrmMain> form_;
  HWINEVENTHOOK hook_ = nullptr;
};

TEST_F(Win32Accessibility, EachKeyIsAButtonNamedAfterItsNoteAtItsPlace) {
  struct TCase {
    const char* Name;
    const char* Description;
  };
  const std::vector<TCase> cases = {{"C", "key C"},    {"C#", "Shift+C"}, {"D", "key D"},    {"D#", "Shift+D"},
                                    {"E", "key E"},    {"F", "key F"},    {"F#", "Shift+F"}, {"G", "key G"},
                                    {"G#", "Shift+G"}, {"A", "key A"},    {"A#", "Shift+A"}, {"B", "key B"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    HWND window = KeyWindow(c.Name);
    IAccessible* key = ObjectOf(window);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(Name(key), c.Name);
    EXPECT_EQ(Description(key), c.Description);
    EXPECT_EQ(Role(key), ROLE_SYSTEM_PUSHBUTTON);
    EXPECT_EQ(State(key) & (STATE_SYSTEM_PRESSED | STATE_SYSTEM_FOCUSABLE), 0);
    long left = 0, top = 0, width = 0, height = 0;
    ASSERT_HRESULT_SUCCEEDED(key->accLocation(&left, &top, &width, &height, Self()));
    RECT place;
    GetWindowRect(window, &place);
    // accLocation gives a width and a height where GetWindowRect gives edges, both in screen
    // coordinates: edges 124 and 157 make a width of 33.
    EXPECT_EQ((std::vector<long>{left, top, width, height}),
              (std::vector<long>{place.left, place.top, place.right - place.left, place.bottom - place.top}));
    key->Release();
  }
}

TEST_F(Win32Accessibility, AKeyIsPressedWhileLitAndTellsEachChangeWhileTheWindowKeepsTheFocus) {
  HWND c = KeyWindow("C");
  IAccessible* key = ObjectOf(c);
  ASSERT_NE(key, nullptr);
  Key(WM_KEYDOWN, 'C');
  EXPECT_NE(State(key) & STATE_SYSTEM_PRESSED, 0);
  // The order counts: the key tells its new state before it announces the focus. The announcement
  // is only an event; the next check shows that the real focus has not moved.
  EXPECT_EQ(Events(), (std::vector<TWinEvent>{{EVENT_OBJECT_STATECHANGE, c}, {EVENT_OBJECT_FOCUS, c}}));
  EXPECT_EQ(GetFocus(), form_->Handle);
  Key(WM_KEYUP, 'C');
  EXPECT_EQ(State(key) & STATE_SYSTEM_PRESSED, 0);
  EXPECT_EQ(Events(), (std::vector<TWinEvent>{{EVENT_OBJECT_STATECHANGE, c}}));
  key->Release();
}

TEST_F(Win32Accessibility, EachPanelIsALabelWithItsTextAndTellsEachNewText) {
  IAccessible* octave = ObjectOf(form_->PanelOctave);
  IAccessible* instrument = ObjectOf(form_->PanelInstrument);
  ASSERT_NE(octave, nullptr);
  ASSERT_NE(instrument, nullptr);
  EXPECT_EQ(Name(octave), "Octave 4");
  EXPECT_EQ(Role(octave), ROLE_SYSTEM_STATICTEXT);
  EXPECT_EQ(Name(instrument), "[0] Acoustic Grand Piano");
  // VK_NEXT is Page Down, which steps the instrument from 0 to 1.
  Key(WM_KEYDOWN, VK_NEXT);
  EXPECT_EQ(Name(instrument), "[1] Bright Acoustic Piano");
  EXPECT_EQ(Events(), (std::vector<TWinEvent>{{EVENT_OBJECT_NAMECHANGE, form_->PanelInstrument},
                                              {EVENT_OBJECT_FOCUS, form_->PanelInstrument}}));
  // Octave 0 rewrites its text unchanged: nothing new to tell.
  form_->Keyboard.Engine.SelectOctave(0);
  // Drops the events of the change from octave 4 to 0, so that the next check sees those of
  // OctaveDown alone.
  Events();
  form_->Keyboard.Engine.OctaveDown();
  EXPECT_EQ(Events(), std::vector<TWinEvent>{});
  EXPECT_EQ(GetFocus(), form_->Handle);
  octave->Release();
  instrument->Release();
}

// A song's notes are heard, not spoken: its keys tell their state but take
// no focus, so a screen reader's last word is the song's own octave.
TEST_F(Win32Accessibility, ASongsKeysTellTheirStateButOnlyItsPanelsTakeTheFocus) {
  SetClipboard("$-MIDI-$ #V=1 #O=5 c");
  PlayClipboardSong(form_->Keyboard);
  HWND c = KeyWindow("C");
  // The whole sequence is compared, so a focus event for C between or after its two state changes
  // would fail the test.
  const std::vector<TWinEvent> expected = {
      {EVENT_OBJECT_NAMECHANGE, form_->PanelOctave},
      {EVENT_OBJECT_FOCUS, form_->PanelOctave},
      {EVENT_OBJECT_STATECHANGE, c},
      {EVENT_OBJECT_STATECHANGE, c},
      {EVENT_OBJECT_NAMECHANGE, form_->PanelOctave},
      {EVENT_OBJECT_FOCUS, form_->PanelOctave},
  };
  EXPECT_EQ(Events(), expected);
}

// A screen reader asks with sent messages and waits for the answer. While
// one runs, a song's sleep answers them; without one it sleeps as always.
TEST_F(Win32Accessibility, ASongsSleepAnswersARunningScreenReaderOnly) {
  // The screen reader flag belongs to the whole system, not to this process, so its value is kept
  // and put back at the end.
  BOOL before = FALSE;
  SystemParametersInfoW(SPI_GETSCREENREADER, 0, &before, 0);
  for (const BOOL running : {FALSE, TRUE}) {
    SCOPED_TRACE(running ? "screen reader" : "none");
    ASSERT_TRUE(SystemParametersInfoW(SPI_SETSCREENREADER, running, nullptr, 0));
    HWND octave = form_->PanelOctave;
    // The question has to come from another thread: a message sent to a window of the sender's own
    // thread calls the window procedure directly and never waits in a queue.
    std::thread reader([octave] {
      DWORD_PTR result = 0;
      SendMessageTimeoutW(octave, WM_GETOBJECT, 0, static_cast<LPARAM>(OBJID_CLIENT), SMTO_NORMAL, 30000, &result);
    });
    // The question waits in this thread's queue.
    while ((HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) == 0) std::this_thread::yield();
    form_->Keyboard.Shell().Sleep(0);
    const bool answered = (HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) == 0;
    EXPECT_EQ(answered, running == TRUE);
    // Without a screen reader the question is still open here. It must be answered before the
    // join, which would otherwise wait for the 30-second timeout.
    ProcessPendingMessages();
    reader.join();
  }
  SystemParametersInfoW(SPI_SETSCREENREADER, before, nullptr, 0);
}

// The tooltip window the form owns.
HWND ToolTipsOf(HWND form) {
  // Carries the owner in and the result out through the LPARAM, since a lambda used as a Windows
  // callback cannot capture.
  struct TSearch {
    HWND Form, Found;
  } search{form, nullptr};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<TSearch*>(data);
        wchar_t name[64] = {};
        GetClassNameW(window, name, 64);
        // Owner and class must both match, as the form may own other windows. TRUE goes on to the
        // next window, FALSE ends the search; with no match Found stays null.
        if (GetWindow(window, GW_OWNER) != s->Form || wcscmp(name, TOOLTIPS_CLASSW) != 0) return TRUE;
        s->Found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.Found;
}

TEST_F(Win32Accessibility, EachKeyHasATooltipWithItsNoteAndComputerKey) {
  HWND tips = ToolTipsOf(form_->Handle);
  ASSERT_NE(tips, nullptr);
  EXPECT_EQ(SendMessageW(tips, TTM_GETTOOLCOUNT, 0, 0), 12);
  for (const auto& [name, text] : {std::pair{"C", L"C (key C)"}, std::pair{"C#", L"C# (Shift+C)"}}) {
    wchar_t shown[80] = {};
    TTTOOLINFOW tool{};
    // The size without the structure's last, reserved member, which older versions of the common
    // controls do not accept.
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.hwnd = form_->Handle;
    // A tool is found by the pair of hwnd and uId, here the form and the key's own window handle.
    // If none matched, the buffer would stay empty and the comparison fail.
    tool.uId = reinterpret_cast<UINT_PTR>(KeyWindow(name));
    tool.lpszText = shown;
    SendMessageW(tips, TTM_GETTEXTW, 80, reinterpret_cast<LPARAM>(&tool));
    EXPECT_STREQ(shown, text) << name;
  }
}

}  // namespace
}  // namespace velmora
