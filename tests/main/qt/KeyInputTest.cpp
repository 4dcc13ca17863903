// Qt key events through the window's translation into the key maps.

#include <QClipboard>
#include <QGuiApplication>

#include "main/qt/KeyTranslation.h"
#include "tests/main/qt/WindowFixture.h"

namespace velmora::test {
namespace {

using Strings = std::vector<std::string>;

// One press or release with the modifiers the event itself reports, which need not match the Shift
// or Ctrl strokes that came before it.
struct TKeyStroke {
  bool Down;
  Qt::Key Key;
  Qt::KeyboardModifiers Mods = Qt::NoModifier;
};
TKeyStroke Down(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { return {true, key, mods}; }
TKeyStroke Up(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { return {false, key, mods}; }

// What a list of strokes must send and leave behind. Octave and Instrument default to what a new
// window shows, so a case names them only when its strokes change them.
struct TKeyCase {
  const char* Name;
  std::vector<TKeyStroke> Strokes;
  Strings Messages;
  Strings Lit;
  std::string Octave = "Octave 4";
  std::string Instrument = "[0] Acoustic Grand Piano";
};

constexpr auto kShift = Qt::ShiftModifier;
constexpr auto kCtrl = Qt::ControlModifier;
constexpr auto kAlt = Qt::AltModifier;
constexpr auto kMeta = Qt::MetaModifier;
constexpr auto kKeypad = Qt::KeypadModifier;

TEST_F(WindowTest, KeyMaps) {
  // A note is twelve times the octave plus the key's place: C is 48 in octave 4 and 72 in octave
  // 6. A release is looked up with the modifiers and octave of its own moment. C released with
  // Shift therefore leaves 48 sounding and C lit; released an octave higher it goes dark, but 48
  // sounds on. Back in octave 4, the next press of C sends no second "on 48", and its release
  // sends the "off 48".
  const std::vector<TKeyCase> cases = {
      {"C press", {Down(Qt::Key_C)}, {"on 48"}, {"C"}},
      {"C press and release", {Down(Qt::Key_C), Up(Qt::Key_C)}, {"on 48", "off 48"}, {}},
      {"white keys",
       {Down(Qt::Key_D), Down(Qt::Key_E), Down(Qt::Key_F), Down(Qt::Key_G), Down(Qt::Key_A), Down(Qt::Key_B)},
       {"on 50", "on 52", "on 53", "on 55", "on 57", "on 59"},
       {"D", "E", "F", "G", "A", "B"}},
      {"black keys with Shift",
       {Down(Qt::Key_C, kShift), Down(Qt::Key_D, kShift), Down(Qt::Key_F, kShift), Down(Qt::Key_G, kShift),
        Down(Qt::Key_A, kShift)},
       {"on 49", "on 51", "on 54", "on 56", "on 58"},
       {"C#", "D#", "F#", "G#", "A#"}},
      {"black key released with Shift", {Down(Qt::Key_G, kShift), Up(Qt::Key_G, kShift)}, {"on 56", "off 56"}, {}},
      {"combinations that do nothing",
       {Down(Qt::Key_E, kShift), Down(Qt::Key_B, kShift), Down(Qt::Key_C, kCtrl), Down(Qt::Key_C, kAlt),
        Down(Qt::Key_C, kMeta), Down(Qt::Key_C, kCtrl | kShift), Down(Qt::Key_PageDown, kShift),
        Down(Qt::Key_V, kShift), Down(Qt::Key_Insert, kCtrl), Down(Qt::Key_Plus, kKeypad | kCtrl), Down(Qt::Key_Escape),
        Down(Qt::Key_H), Down(Qt::Key_1)},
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
      {"numeric-pad plus", {Down(Qt::Key_Plus, kKeypad)}, {}, {}, "Octave 5"},
      {"main plus key on a US layout", {Down(Qt::Key_Equal)}, {}, {}, "Octave 5"},
      {"main plus key where plus is unshifted", {Down(Qt::Key_Plus)}, {}, {}, "Octave 5"},
      {"plus with Shift does nothing", {Down(Qt::Key_Plus, kShift)}, {}, {}},
      {"numeric-pad minus", {Down(Qt::Key_Minus, kKeypad)}, {}, {}, "Octave 3"},
      {"main minus key", {Down(Qt::Key_Minus)}, {}, {}, "Octave 3"},
      {"minus with Shift does nothing", {Down(Qt::Key_Underscore, kShift)}, {}, {}},
      {"octave keys then a note",
       {Down(Qt::Key_Plus, kKeypad), Down(Qt::Key_Plus, kKeypad), Down(Qt::Key_C)},
       {"on 72"},
       {"C"},
       "Octave 6"},
      {"shift change between press and release",
       {Down(Qt::Key_C), Down(Qt::Key_Shift, kShift), Up(Qt::Key_C, kShift)},
       {"on 48"},
       {"C"}},
      {"Shift let go before the letter",
       {Down(Qt::Key_C, kShift), Up(Qt::Key_Shift), Up(Qt::Key_C)},
       {"on 49"},
       {"C#"}},
      {"octave change while a key is held",
       {Down(Qt::Key_C), Down(Qt::Key_Plus, kKeypad), Up(Qt::Key_C)},
       {"on 48"},
       {},
       "Octave 5"},
      {"the first octave again ends the held note",
       {Down(Qt::Key_C), Down(Qt::Key_Plus, kKeypad), Up(Qt::Key_C), Down(Qt::Key_Minus, kKeypad), Down(Qt::Key_C),
        Up(Qt::Key_C)},
       {"on 48", "off 48"},
       {}},
  };
  for (const TKeyCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new window for each case, closed at the end of the round, because some cases end with held
    // notes, another octave or another instrument that would change the next one's result.
    Open();
    for (const TKeyStroke& s : c.Strokes) s.Down ? Press(s.Key, s.Mods) : Release(s.Key, s.Mods);
    EXPECT_EQ(Messages(), c.Messages);
    EXPECT_EQ(Lit(), c.Lit);
    EXPECT_EQ(OctaveText(), c.Octave);
    EXPECT_EQ(InstrumentText(), c.Instrument);
    form_.reset();
  }
}

// Octave 10 starts at 120, so G is 127, the last MIDI note, and F# is 126. G#, A, A# and B would
// be 128 to 131; they must neither send a message nor light up.
TEST_F(WindowTest, AtOctaveTenTheTopFourKeysStaySilentAndUnlit) {
  Open();
  form_->Keyboard.Engine.SelectOctave(10);
  for (Qt::Key key : {Qt::Key_C, Qt::Key_G, Qt::Key_A, Qt::Key_B}) Press(key);
  for (Qt::Key key : {Qt::Key_F, Qt::Key_G, Qt::Key_A}) Press(key, kShift);
  EXPECT_EQ(Messages(), (Strings{"on 120", "on 127", "on 126"}));
  EXPECT_EQ(Lit(), (Strings{"C", "G", "F#"}));
}

TEST_F(WindowTest, AutoRepeatGivesOneNoteOnAndOneNoteOff) {
  Open();
  // The only press not marked as a repeat, and so the only one that may send a note-on.
  Send(QEvent::KeyPress, Qt::Key_C, Qt::NoModifier, false);
  for (int i = 0; i < 5; ++i) {
    // X11 sends a release before each repeated press.
    Send(QEvent::KeyRelease, Qt::Key_C, Qt::NoModifier, true);
    Send(QEvent::KeyPress, Qt::Key_C, Qt::NoModifier, true);
  }
  // Checked before the real release: the five marked releases must not have put the key out.
  EXPECT_EQ(Lit(), (Strings{"C"}));
  Send(QEvent::KeyRelease, Qt::Key_C, Qt::NoModifier, false);
  EXPECT_EQ(Messages(), (Strings{"on 48", "off 48"}));
  EXPECT_EQ(Lit(), Strings{});
}

TEST_F(WindowTest, AutoRepeatOfAnOctaveKeyMovesOncePerRepeat) {
  Open();
  Send(QEvent::KeyPress, Qt::Key_Minus, Qt::NoModifier, false);
  // The first press goes from 4 to 3 and three repeats reach 0; the last three find the lowest
  // octave and must stay there rather than wrap, as the instrument does below 0.
  for (int i = 0; i < 6; ++i) Send(QEvent::KeyPress, Qt::Key_Minus, Qt::NoModifier, true);
  EXPECT_EQ(OctaveText(), "Octave 0");
}

TEST_F(WindowTest, KeysQueuedDuringAnOctaveChangeAreHandledInsideIt) {
  Open();
  // postEvent() only queues the event and takes ownership of it. C waits there until something
  // dispatches the queue.
  QCoreApplication::postEvent(form_.get(), new QKeyEvent(QEvent::KeyPress, Qt::Key_C, Qt::NoModifier));
  // No event loop runs between these lines: only OctaveUp's own dispatch can
  // have played the queued C, and at the new octave.
  Send(QEvent::KeyPress, Qt::Key_Plus, kKeypad, false);
  // 60 is C in octave 5. A 48 here would mean that C was played before the octave had changed.
  EXPECT_EQ(Messages(), (Strings{"on 60"}));
}

TEST_F(WindowTest, CtrlVAndShiftInsertPlayTheClipboard) {
  Open();
  QGuiApplication::clipboard()->setText(QStringLiteral("$-MIDI-$ #V=1 c"));
  Press(Qt::Key_V, kCtrl);
  Release(Qt::Key_V, kCtrl);
  Press(Qt::Key_Insert, kShift);
  Press(Qt::Key_V, kCtrl | kShift);
  // Two runs of the song, not three: Ctrl+V and Shift+Insert each play it, while Ctrl+Shift+V does
  // nothing. Each run ends with "pc 0".
  EXPECT_EQ(Messages(), (Strings{"on 48", "off 48", "pc 0", "on 48", "off 48", "pc 0"}));
}

// Key events as a real keyboard makes them: with the key's scan code (X11
// key codes here). Under detectable auto-repeat a held key sends further
// presses, none of them marked as a repeat, with the modifiers of the moment.
struct TScanStroke {
  QEvent::Type Type;
  int Key;  // a Qt::Key, or the character a non-Latin group gives
  Qt::KeyboardModifiers Mods;
  quint32 ScanCode;
};
// These agree with the table tested in LatinLetterByThePlaceOfTheKey, for example 54 for C, 38 for
// A and 24 for Q.
constexpr quint32 kScanC = 54, kScanV = 55, kScanD = 40, kScanA = 38, kScanQ = 24, kScanShift = 50, kScanCtrl = 37;
TScanStroke KeyDown(int key, quint32 scan, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  return {QEvent::KeyPress, key, mods, scan};
}
TScanStroke KeyUp(int key, quint32 scan, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  return {QEvent::KeyRelease, key, mods, scan};
}

struct TScanCase {
  const char* Name;
  std::vector<TScanStroke> Strokes;
  Strings Messages;
  Strings Lit;
};

// Sends key events that carry a scan code, by which the window can tell a held key's further
// presses from new ones.
class ScanCodeTest : public WindowTest {
 protected:
  void Play(const std::vector<TScanStroke>& strokes) {
    for (const TScanStroke& s : strokes) {
      // The event is not marked as a repeat, so the window has to recognise one by the scan code
      // being down already. The two zeros are the native virtual key and native modifiers, which
      // these tests leave unset.
      QKeyEvent event(s.Type, s.Key, s.Mods, s.ScanCode, 0, 0);
      QCoreApplication::sendEvent(form_.get(), &event);
    }
  }
  void Check(const std::vector<TScanCase>& cases) {
    for (const TScanCase& c : cases) {
      SCOPED_TRACE(c.Name);
      Open();
      // Set for every case, so a case that expects no song proves that none was started, not that
      // the clipboard was empty.
      QGuiApplication::clipboard()->setText(QStringLiteral("$-MIDI-$ #V=1 c"));
      Play(c.Strokes);
      EXPECT_EQ(Messages(), c.Messages);
      EXPECT_EQ(Lit(), c.Lit);
      form_.reset();
    }
  }
};

TEST_F(ScanCodeTest, AHeldKeyRepeatsOnlyWithTheShiftStateOfItsFirstPress) {
  // A repeat counts only with the shift state of the key's first press. In the first case C goes
  // down plain, so its two presses with Shift are ignored, and its release without Shift sends
  // "off 48". In the last but one, Shift is still down at the release, which then misses the plain
  // C and leaves it lit.
  Check({
      {"Shift tapped while C repeats: no C#, one note-on and one note-off",
       {KeyDown(Qt::Key_C, kScanC), KeyDown(Qt::Key_C, kScanC), KeyDown(Qt::Key_Shift, kScanShift, kShift),
        KeyDown(Qt::Key_C, kScanC, kShift), KeyDown(Qt::Key_C, kScanC, kShift), KeyUp(Qt::Key_Shift, kScanShift),
        KeyDown(Qt::Key_C, kScanC), KeyUp(Qt::Key_C, kScanC)},
       {"on 48", "off 48"},
       {}},
      {"Ctrl pressed while V repeats: no song",
       {KeyDown(Qt::Key_V, kScanV), KeyDown(Qt::Key_Control, kScanCtrl, kCtrl), KeyDown(Qt::Key_V, kScanV, kCtrl),
        KeyDown(Qt::Key_V, kScanV, kCtrl), KeyDown(Qt::Key_V, kScanV, kCtrl)},
       {},
       {}},
      {"Ctrl+V held: each repeat after the song starts it again",
       {KeyDown(Qt::Key_Control, kScanCtrl, kCtrl), KeyDown(Qt::Key_V, kScanV, kCtrl),
        KeyDown(Qt::Key_V, kScanV, kCtrl)},
       {"on 48", "off 48", "pc 0", "on 48", "off 48", "pc 0"},
       {}},
      {"Shift+C held: its repeats stay C#",
       {KeyDown(Qt::Key_Shift, kScanShift, kShift), KeyDown(Qt::Key_C, kScanC, kShift),
        KeyDown(Qt::Key_C, kScanC, kShift), KeyUp(Qt::Key_C, kScanC, kShift)},
       {"on 49", "off 49"},
       {}},
      {"the shift change between press and release keeps its result",
       {KeyDown(Qt::Key_C, kScanC), KeyDown(Qt::Key_Shift, kScanShift, kShift), KeyDown(Qt::Key_C, kScanC, kShift),
        KeyUp(Qt::Key_C, kScanC, kShift)},
       {"on 48"},
       {"C"}},
      {"after the release a press with Shift is a new one",
       {KeyDown(Qt::Key_C, kScanC), KeyUp(Qt::Key_C, kScanC), KeyDown(Qt::Key_C, kScanC, kShift)},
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
  // Losing the focus has to make the window forget which keys are down. Otherwise the C with Shift
  // that follows would pass for a repeat of the plain C with another shift state and be ignored.
  QCoreApplication::sendEvent(form_.get(), &out);
  Play({KeyDown(Qt::Key_C, kScanC, kShift)});
  // There is no "off 48": forgetting that a key was down does not end its note.
  EXPECT_EQ(Messages(), (Strings{"on 48", "on 49"}));
}

// [MIDI] ReleaseOnFocusLoss=1: as the window loses the focus, the keys held
// by the keyboard and the mouse go silent and idle, and their late releases
// do nothing. Without it they sound on until their releases come.
TEST_F(ScanCodeTest, TheFocusLossReleasesHeldKeysOnlyWhenAskedTo) {
  for (const bool release : {false, true}) {
    SCOPED_TRACE(release ? "ReleaseOnFocusLoss=1" : "without it");
    midiSettings_.ReleaseOnFocusLoss = release;
    Open();
    Play({KeyDown(Qt::Key_C, kScanC)});
    // Goes to the client area at the middle of E, whose geometry is relative to that area. One
    // note is now held by the keyboard and one by the mouse, so both ways of holding are tested.
    QTest::mousePress(form_->ClientArea(), Qt::LeftButton, Qt::NoModifier, form_->ShapeE->geometry().center());
    EXPECT_EQ(Messages(), (Strings{"on 48", "on 52"}));
    QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(form_.get(), &out);
    // Messages() gives only what was sent since its last call, so these are the note-offs of the
    // focus loss alone.
    EXPECT_EQ(Messages(), release ? (Strings{"off 48", "off 52"}) : Strings{});
    EXPECT_EQ(Lit(), release ? Strings{} : (Strings{"C", "E"}));
    // Late releases of both keys. With the option on, the notes have already ended and a second
    // note-off would be wrong; with it off, these are what ends them.
    Play({KeyUp(Qt::Key_C, kScanC)});
    QTest::mouseRelease(form_->ClientArea(), Qt::LeftButton, Qt::NoModifier, form_->ShapeE->geometry().center());
    EXPECT_EQ(Messages(), release ? Strings{} : (Strings{"off 48", "off 52"}));
    EXPECT_EQ(Lit(), Strings{});
    form_.reset();
  }
}

TEST_F(ScanCodeTest, LetterKeysOfANonLatinGroupPlayTheLatinLetterOfTheirKey) {
  // The scan code decides only when the key's own character is no Latin letter: 0x0421 with code
  // 54 plays C, and with code 0 it has no place to go by and plays nothing. A Latin letter wins
  // over its place, so A on code 24 plays A although that place is Q's.
  Check({
      {"Russian: C's key", {KeyDown(0x0421, kScanC), KeyUp(0x0421, kScanC)}, {"on 48", "off 48"}, {}},
      {"Russian: D's key with Shift", {KeyDown(0x0412, kScanD, kShift)}, {"on 51"}, {"D#"}},
      {"Greek: C's key", {KeyDown(0x03A8, kScanC)}, {"on 48"}, {"C"}},
      {"Hebrew: A's key", {KeyDown(0x05E9, kScanA)}, {"on 57"}, {"A"}},
      {"Russian: Ctrl with V's key plays the clipboard",
       {KeyDown(0x041C, kScanV, kCtrl)},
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
  // The character 0x0419 is no Q, but scan code 24 is the place of Q, and the window has to close
  // on that alone.
  Play({KeyDown(Qt::Key_Control, kScanCtrl, kCtrl), KeyDown(0x0419, kScanQ, kCtrl)});
  EXPECT_FALSE(form_->isVisible());
  EXPECT_EQ(Messages(), Strings{});
}

TEST(KeyTranslationTest, LatinLetterByThePlaceOfTheKey) {
  struct TCase {
    std::uint32_t Keycode;
    char Letter;
  };
  // Tests both ends of each letter row: 24 to 33, 38 to 46 and 52 to 58. The codes just outside
  // (23, 34, 47, 59) and 0 have to give 0, meaning no letter.
  for (const TCase c : {TCase{24, 'Q'}, TCase{33, 'P'}, TCase{38, 'A'}, TCase{46, 'L'}, TCase{52, 'Z'}, TCase{54, 'C'},
                        TCase{58, 'M'}, TCase{23, 0}, TCase{34, 0}, TCase{47, 0}, TCase{59, 0}, TCase{0, 0}}) {
    SCOPED_TRACE(c.Keycode);
    EXPECT_EQ(LatinLetterByPlace(c.Keycode), c.Letter);
  }
}

TEST(KeyTranslationTest, ModifiersMakeTheShiftState) {
  EXPECT_EQ(ShiftStateOf(Qt::NoModifier), ssNone);
  // The keypad flag tells where a key sits and is no shift state. If it counted, plus and minus on
  // the numeric pad would no longer match their unmodified keys.
  EXPECT_EQ(ShiftStateOf(Qt::KeypadModifier), ssNone);
  EXPECT_EQ(ShiftStateOf(Qt::ShiftModifier | Qt::KeypadModifier), ssShift);
  EXPECT_EQ(ShiftStateOf(Qt::ControlModifier), ssCtrl);
  EXPECT_EQ(ShiftStateOf(Qt::AltModifier), ssAlt);
  EXPECT_EQ(ShiftStateOf(Qt::ShiftModifier | Qt::ControlModifier), ssShift | ssCtrl);
  // Meta must not vanish in the translation: if it gave ssNone, Meta+C would play C, and with
  // Shift it would play C#. The tests demand only that the results differ from those states, not
  // which value Meta gets.
  EXPECT_NE(ShiftStateOf(Qt::MetaModifier), ssNone);
  EXPECT_NE(ShiftStateOf(Qt::MetaModifier | Qt::ShiftModifier), ssShift);
}

}  // namespace
}  // namespace velmora::test
