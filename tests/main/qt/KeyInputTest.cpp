// Qt key events through the window's translation into the key maps.

#include <QClipboard>
#include <QGuiApplication>

#include "main/qt/KeyTranslation.h"
#include "tests/main/qt/WindowFixture.h"

namespace velmora::test {
namespace {

using Strings = std::vector<std::string>;

struct KeyStroke {
  bool down;
  Qt::Key key;
  Qt::KeyboardModifiers mods = Qt::NoModifier;
};
KeyStroke Down(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { return {true, key, mods}; }
KeyStroke Up(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { return {false, key, mods}; }

struct KeyCase {
  const char* name;
  std::vector<KeyStroke> strokes;
  Strings messages;
  Strings lit;
  std::string octave = "Octave 4";
  std::string instrument = "[0] Acoustic Grand Piano";
};

constexpr auto Shift = Qt::ShiftModifier;
constexpr auto Ctrl = Qt::ControlModifier;
constexpr auto Alt = Qt::AltModifier;
constexpr auto Meta = Qt::MetaModifier;
constexpr auto Keypad = Qt::KeypadModifier;

TEST_F(WindowTest, KeyMaps) {
  const std::vector<KeyCase> cases = {
      {"C press", {Down(Qt::Key_C)}, {"on 48"}, {"C"}},
      {"C press and release", {Down(Qt::Key_C), Up(Qt::Key_C)}, {"on 48", "off 48"}, {}},
      {"white keys",
       {Down(Qt::Key_D), Down(Qt::Key_E), Down(Qt::Key_F), Down(Qt::Key_G), Down(Qt::Key_A), Down(Qt::Key_B)},
       {"on 50", "on 52", "on 53", "on 55", "on 57", "on 59"},
       {"D", "E", "F", "G", "A", "B"}},
      {"black keys with Shift",
       {Down(Qt::Key_C, Shift), Down(Qt::Key_D, Shift), Down(Qt::Key_F, Shift), Down(Qt::Key_G, Shift),
        Down(Qt::Key_A, Shift)},
       {"on 49", "on 51", "on 54", "on 56", "on 58"},
       {"C#", "D#", "F#", "G#", "A#"}},
      {"black key released with Shift", {Down(Qt::Key_G, Shift), Up(Qt::Key_G, Shift)}, {"on 56", "off 56"}, {}},
      {"combinations that do nothing",
       {Down(Qt::Key_E, Shift), Down(Qt::Key_B, Shift), Down(Qt::Key_C, Ctrl), Down(Qt::Key_C, Alt),
        Down(Qt::Key_C, Meta), Down(Qt::Key_C, Ctrl | Shift), Down(Qt::Key_PageDown, Shift), Down(Qt::Key_V, Shift),
        Down(Qt::Key_Insert, Ctrl), Down(Qt::Key_Plus, Keypad | Ctrl), Down(Qt::Key_Escape), Down(Qt::Key_H),
        Down(Qt::Key_1)},
       {},
       {}},
      {"Page Down steps the instrument",
       {Down(Qt::Key_PageDown)},
       {"pc 1"},
       {},
       "Octave 4",
       "[1] Bright Acoustic Piano"},
      {"Page Up wraps below 0", {Down(Qt::Key_PageUp)}, {"pc 127"}, {}, "Octave 4", "[127] Gunshot"},
      {"Page Up then Page Down", {Down(Qt::Key_PageUp), Down(Qt::Key_PageDown)}, {"pc 127", "pc 0"}, {}},
      {"numeric-pad plus", {Down(Qt::Key_Plus, Keypad)}, {}, {}, "Octave 5"},
      {"main plus key on a US layout", {Down(Qt::Key_Equal)}, {}, {}, "Octave 5"},
      {"main plus key where plus is unshifted", {Down(Qt::Key_Plus)}, {}, {}, "Octave 5"},
      {"plus with Shift does nothing", {Down(Qt::Key_Plus, Shift)}, {}, {}},
      {"numeric-pad minus", {Down(Qt::Key_Minus, Keypad)}, {}, {}, "Octave 3"},
      {"main minus key", {Down(Qt::Key_Minus)}, {}, {}, "Octave 3"},
      {"minus with Shift does nothing", {Down(Qt::Key_Underscore, Shift)}, {}, {}},
      {"octave keys then a note",
       {Down(Qt::Key_Plus, Keypad), Down(Qt::Key_Plus, Keypad), Down(Qt::Key_C)},
       {"on 72"},
       {"C"},
       "Octave 6"},
      {"shift change between press and release",
       {Down(Qt::Key_C), Down(Qt::Key_Shift, Shift), Up(Qt::Key_C, Shift)},
       {"on 48"},
       {"C"}},
      {"Shift let go before the letter", {Down(Qt::Key_C, Shift), Up(Qt::Key_Shift), Up(Qt::Key_C)}, {"on 49"}, {"C#"}},
      {"octave change while a key is held",
       {Down(Qt::Key_C), Down(Qt::Key_Plus, Keypad), Up(Qt::Key_C)},
       {"on 48"},
       {},
       "Octave 5"},
      {"the first octave again ends the held note",
       {Down(Qt::Key_C), Down(Qt::Key_Plus, Keypad), Up(Qt::Key_C), Down(Qt::Key_Minus, Keypad), Down(Qt::Key_C),
        Up(Qt::Key_C)},
       {"on 48", "off 48"},
       {}},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    Open();
    for (const KeyStroke& s : c.strokes) s.down ? Press(s.key, s.mods) : Release(s.key, s.mods);
    EXPECT_EQ(Messages(), c.messages);
    EXPECT_EQ(Lit(), c.lit);
    EXPECT_EQ(OctaveText(), c.octave);
    EXPECT_EQ(InstrumentText(), c.instrument);
    form.reset();
  }
}

TEST_F(WindowTest, AtOctaveTenTheTopFourKeysStaySilentAndUnlit) {
  Open();
  form->Keyboard.Engine.SelectOctave(10);
  for (Qt::Key key : {Qt::Key_C, Qt::Key_G, Qt::Key_A, Qt::Key_B}) Press(key);
  for (Qt::Key key : {Qt::Key_F, Qt::Key_G, Qt::Key_A}) Press(key, Shift);
  EXPECT_EQ(Messages(), (Strings{"on 120", "on 127", "on 126"}));
  EXPECT_EQ(Lit(), (Strings{"C", "G", "F#"}));
}

TEST_F(WindowTest, AutoRepeatGivesOneNoteOnAndOneNoteOff) {
  Open();
  Send(QEvent::KeyPress, Qt::Key_C, Qt::NoModifier, false);
  for (int i = 0; i < 5; ++i) {
    // X11 sends a release before each repeated press.
    Send(QEvent::KeyRelease, Qt::Key_C, Qt::NoModifier, true);
    Send(QEvent::KeyPress, Qt::Key_C, Qt::NoModifier, true);
  }
  EXPECT_EQ(Lit(), (Strings{"C"}));
  Send(QEvent::KeyRelease, Qt::Key_C, Qt::NoModifier, false);
  EXPECT_EQ(Messages(), (Strings{"on 48", "off 48"}));
  EXPECT_EQ(Lit(), Strings{});
}

TEST_F(WindowTest, AutoRepeatOfAnOctaveKeyMovesOncePerRepeat) {
  Open();
  Send(QEvent::KeyPress, Qt::Key_Minus, Qt::NoModifier, false);
  for (int i = 0; i < 6; ++i) Send(QEvent::KeyPress, Qt::Key_Minus, Qt::NoModifier, true);
  EXPECT_EQ(OctaveText(), "Octave 0");
}

TEST_F(WindowTest, KeysQueuedDuringAnOctaveChangeAreHandledInsideIt) {
  Open();
  QCoreApplication::postEvent(form.get(), new QKeyEvent(QEvent::KeyPress, Qt::Key_C, Qt::NoModifier));
  // No event loop runs between these lines: only OctaveUp's own dispatch can
  // have played the queued C, and at the new octave.
  Send(QEvent::KeyPress, Qt::Key_Plus, Keypad, false);
  EXPECT_EQ(Messages(), (Strings{"on 60"}));
}

TEST_F(WindowTest, CtrlVAndShiftInsertPlayTheClipboard) {
  Open();
  QGuiApplication::clipboard()->setText(QStringLiteral("$-MIDI-$ #V=1 c"));
  Press(Qt::Key_V, Ctrl);
  Release(Qt::Key_V, Ctrl);
  Press(Qt::Key_Insert, Shift);
  Press(Qt::Key_V, Ctrl | Shift);
  EXPECT_EQ(Messages(), (Strings{"on 48", "off 48", "pc 0", "on 48", "off 48", "pc 0"}));
}

// Key events as a real keyboard makes them: with the key's scan code (X11
// key codes here). Under detectable auto-repeat a held key sends further
// presses, none of them marked as a repeat, with the modifiers of the moment.
struct ScanStroke {
  QEvent::Type type;
  int key;  // a Qt::Key, or the character a non-Latin group gives
  Qt::KeyboardModifiers mods;
  quint32 scanCode;
};
constexpr quint32 kScanC = 54, kScanV = 55, kScanD = 40, kScanA = 38, kScanQ = 24, kScanShift = 50, kScanCtrl = 37;
ScanStroke KeyDown(int key, quint32 scan, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  return {QEvent::KeyPress, key, mods, scan};
}
ScanStroke KeyUp(int key, quint32 scan, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  return {QEvent::KeyRelease, key, mods, scan};
}

struct ScanCase {
  const char* name;
  std::vector<ScanStroke> strokes;
  Strings messages;
  Strings lit;
};

class ScanCodeTest : public WindowTest {
 protected:
  void Play(const std::vector<ScanStroke>& strokes) {
    for (const ScanStroke& s : strokes) {
      QKeyEvent event(s.type, s.key, s.mods, s.scanCode, 0, 0);
      QCoreApplication::sendEvent(form.get(), &event);
    }
  }
  void Check(const std::vector<ScanCase>& cases) {
    for (const ScanCase& c : cases) {
      SCOPED_TRACE(c.name);
      Open();
      QGuiApplication::clipboard()->setText(QStringLiteral("$-MIDI-$ #V=1 c"));
      Play(c.strokes);
      EXPECT_EQ(Messages(), c.messages);
      EXPECT_EQ(Lit(), c.lit);
      form.reset();
    }
  }
};

TEST_F(ScanCodeTest, AHeldKeyRepeatsOnlyWithTheShiftStateOfItsFirstPress) {
  Check({
      {"Shift tapped while C repeats: no C#, one note-on and one note-off",
       {KeyDown(Qt::Key_C, kScanC), KeyDown(Qt::Key_C, kScanC), KeyDown(Qt::Key_Shift, kScanShift, Shift),
        KeyDown(Qt::Key_C, kScanC, Shift), KeyDown(Qt::Key_C, kScanC, Shift), KeyUp(Qt::Key_Shift, kScanShift),
        KeyDown(Qt::Key_C, kScanC), KeyUp(Qt::Key_C, kScanC)},
       {"on 48", "off 48"},
       {}},
      {"Ctrl pressed while V repeats: no song",
       {KeyDown(Qt::Key_V, kScanV), KeyDown(Qt::Key_Control, kScanCtrl, Ctrl), KeyDown(Qt::Key_V, kScanV, Ctrl),
        KeyDown(Qt::Key_V, kScanV, Ctrl), KeyDown(Qt::Key_V, kScanV, Ctrl)},
       {},
       {}},
      {"Ctrl+V held: each repeat after the song starts it again",
       {KeyDown(Qt::Key_Control, kScanCtrl, Ctrl), KeyDown(Qt::Key_V, kScanV, Ctrl), KeyDown(Qt::Key_V, kScanV, Ctrl)},
       {"on 48", "off 48", "pc 0", "on 48", "off 48", "pc 0"},
       {}},
      {"Shift+C held: its repeats stay C#",
       {KeyDown(Qt::Key_Shift, kScanShift, Shift), KeyDown(Qt::Key_C, kScanC, Shift), KeyDown(Qt::Key_C, kScanC, Shift),
        KeyUp(Qt::Key_C, kScanC, Shift)},
       {"on 49", "off 49"},
       {}},
      {"the shift change between press and release keeps its result",
       {KeyDown(Qt::Key_C, kScanC), KeyDown(Qt::Key_Shift, kScanShift, Shift), KeyDown(Qt::Key_C, kScanC, Shift),
        KeyUp(Qt::Key_C, kScanC, Shift)},
       {"on 48"},
       {"C"}},
      {"after the release a press with Shift is a new one",
       {KeyDown(Qt::Key_C, kScanC), KeyUp(Qt::Key_C, kScanC), KeyDown(Qt::Key_C, kScanC, Shift)},
       {"on 48", "off 48", "on 49"},
       {"C#"}},
  });
}

TEST_F(ScanCodeTest, ARepeatAfterTheFocusCameBackIsANewPress) {
  // The release of a key let go while another window had the focus never
  // comes; the key's next press must not count as its repeat.
  Open();
  Play({KeyDown(Qt::Key_C, kScanC)});
  QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
  QCoreApplication::sendEvent(form.get(), &out);
  Play({KeyDown(Qt::Key_C, kScanC, Shift)});
  EXPECT_EQ(Messages(), (Strings{"on 48", "on 49"}));
}

TEST_F(ScanCodeTest, LetterKeysOfANonLatinGroupPlayTheLatinLetterOfTheirKey) {
  Check({
      {"Russian: C's key", {KeyDown(0x0421, kScanC), KeyUp(0x0421, kScanC)}, {"on 48", "off 48"}, {}},
      {"Russian: D's key with Shift", {KeyDown(0x0412, kScanD, Shift)}, {"on 51"}, {"D#"}},
      {"Greek: C's key", {KeyDown(0x03A8, kScanC)}, {"on 48"}, {"C"}},
      {"Hebrew: A's key", {KeyDown(0x05E9, kScanA)}, {"on 57"}, {"A"}},
      {"Russian: Ctrl with V's key plays the clipboard",
       {KeyDown(0x041C, kScanV, Ctrl)},
       {"on 48", "off 48", "pc 0"},
       {}},
      // Latin layouts keep their letters where they print them: French A
      // sits where US has Q.
      {"French: A on Q's key", {KeyDown(Qt::Key_A, kScanQ)}, {"on 57"}, {"A"}},
      {"French: Q on A's key", {KeyDown(Qt::Key_Q, kScanA)}, {}, {}},
      {"a non-Latin letter with no known key", {KeyDown(0x0421, 0)}, {}, {}},
  });
}

TEST_F(ScanCodeTest, CtrlWithTheKeyOfQQuitsWhateverLetterItCarries) {
  // Russian alone: Qt finds no Ctrl+Q shortcut in Ctrl+Cyrillic short I.
  Open();
  Play({KeyDown(Qt::Key_Control, kScanCtrl, Ctrl), KeyDown(0x0419, kScanQ, Ctrl)});
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(Messages(), Strings{});
}

TEST(KeyTranslationTest, LatinLetterByThePlaceOfTheKey) {
  struct Case {
    std::uint32_t keycode;
    char letter;
  };
  for (const Case c : {Case{24, 'Q'}, Case{33, 'P'}, Case{38, 'A'}, Case{46, 'L'}, Case{52, 'Z'}, Case{54, 'C'},
                       Case{58, 'M'}, Case{23, 0}, Case{34, 0}, Case{47, 0}, Case{59, 0}, Case{0, 0}}) {
    SCOPED_TRACE(c.keycode);
    EXPECT_EQ(LatinLetterByPlace(c.keycode), c.letter);
  }
}

TEST(KeyTranslationTest, ModifiersMakeTheShiftState) {
  EXPECT_EQ(ShiftStateOf(Qt::NoModifier), ssNone);
  EXPECT_EQ(ShiftStateOf(Qt::KeypadModifier), ssNone);
  EXPECT_EQ(ShiftStateOf(Qt::ShiftModifier | Qt::KeypadModifier), ssShift);
  EXPECT_EQ(ShiftStateOf(Qt::ControlModifier), ssCtrl);
  EXPECT_EQ(ShiftStateOf(Qt::AltModifier), ssAlt);
  EXPECT_EQ(ShiftStateOf(Qt::ShiftModifier | Qt::ControlModifier), ssShift | ssCtrl);
  EXPECT_NE(ShiftStateOf(Qt::MetaModifier), ssNone);
  EXPECT_NE(ShiftStateOf(Qt::MetaModifier | Qt::ShiftModifier), ssShift);
}

}  // namespace
}  // namespace velmora::test
