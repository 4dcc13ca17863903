// The clipboard song player, traced: every MIDI message, sleep, key colour,
// panel text and dispatch of a run, in order.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "main/SongPlayer.h"
#include "support/TraceShell.h"

namespace velmora::test {
namespace {

using Trace = std::vector<std::string>;

// Joins the parts in order into one flat trace, so that a whole run is compared entry by entry and
// an extra, missing or misplaced event fails the test.
Trace Cat(std::initializer_list<Trace> parts) {
  Trace all;
  for (const Trace& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A sounding note word: press, dispatch, hold, release, dispatch, gap.
Trace Note(const std::string& key, int note, int hold, int gap) {
  const std::string n = std::to_string(note);
  // Both times are milliseconds after the tempo has been applied. The two pumps, after the press
  // and after the release, are where queued events reach the keyboard; the key tests below depend
  // on their places.
  return {"on " + n,  key + " lit",  "pump", "sleep " + std::to_string(hold),
          "off " + n, key + " idle", "pump", "sleep " + std::to_string(gap)};
}
// A note above 127, such as C in octave 11 (11 * 12 = 132), takes its full time but has no pump,
// so a queued key-down waits through it.
Trace Silent(int hold, int gap) { return {"sleep " + std::to_string(hold), "sleep " + std::to_string(gap)}; }
Trace Octave(int octave) { return {"octave Octave " + std::to_string(octave), "pump"}; }
Trace Instrument(int program, const std::string& name) {
  return {"pc " + std::to_string(program), "instrument [" + std::to_string(program) + "] " + name, "pump"};
}
// The run always ends by putting octave 4 and instrument 0 back.
const Trace kRestore = Cat({Octave(4), Instrument(0, "Acoustic Grand Piano")});

class SongPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override { SetCommandLine({u"velmora", u"/ENGLISH"}); }

  // The flags are checked after each run, also one refused for its header, since a player left
  // busy would block the keys. Taking the trace empties it for the next run.
  Trace Play(const std::string& clipboard) {
    h_.Shell.Clipboard = clipboard;
    PlayClipboardSong(h_.Keyboard);
    EXPECT_TRUE(h_.Keyboard.PlayerIdle);
    EXPECT_FALSE(h_.Keyboard.AbortRequested);
    return h_.TakeTrace();
  }

  THarness h_;
};

struct TSongCase {
  const char* Name;
  std::string Clipboard;
  Trace Expected;
};

TEST_F(SongPlayerTest, PlaysEachCase) {
  // Only a space parts words: in "C D\r\nE F" the middle word is "D\r\nE", which means nothing. An
  // empty trace stands for a refused header; once the header is accepted, kRestore follows even if
  // no word played. Capitals are long notes, small letters short ones. A rest sleeps its own
  // length less one gap: 250 - 100 = 150 at the base tempo, 500 - 200 = 300 at tempo 100. In
  // octave 10, G is 10 * 12 + 7 = 127, the last note, and G# is silent.
  const std::vector<TSongCase> cases = {
      {"three notes", "$-MIDI-$ C d E",
       Cat({Note("C", 48, 500, 100), Note("D", 50, 200, 100), Note("E", 52, 500, 100), kRestore})},
      {"header in lower case", "$-midi-$ C", {}},
      {"header behind a space", " $-MIDI-$ C", {}},
      {"text cut inside the header", "$-MID", {}},
      {"empty clipboard", "", {}},
      {"header alone", "$-MIDI-$", kRestore},
      {"header glued to a word", "$-MIDI-$C D", Cat({Note("D", 50, 500, 100), kRestore})},
      {"line break inside a word", "$-MIDI-$ C D\r\nE F",
       Cat({Note("C", 48, 500, 100), Note("F", 53, 500, 100), kRestore})},
      {"line break at the end", "$-MIDI-$ C\n", kRestore},
      {"tab inside a word", "$-MIDI-$ C\tD E", Cat({Note("E", 52, 500, 100), kRestore})},
      {"runs of spaces", "$-MIDI-$   c    ", Cat({Note("C", 48, 200, 100), kRestore})},
      {"black keys short and long", "$-MIDI-$ c# A#",
       Cat({Note("C#", 49, 200, 100), Note("A#", 58, 500, 100), kRestore})},
      {"rests at the base tempo", "$-MIDI-$ p P", Cat({{"sleep 150", "sleep 150"}, kRestore})},
      {"rest at tempo 100", "$-MIDI-$ #V=100 p", Cat({{"pump", "sleep 300"}, kRestore})},
      {"rest at tempo 1", "$-MIDI-$ #V=1 P", Cat({{"pump", "sleep 3"}, kRestore})},
      {"tempo 100 doubles", "$-MIDI-$ #V=100 c C",
       Cat({{"pump"}, Note("C", 48, 400, 200), Note("C", 48, 1000, 200), kRestore})},
      {"tempo 50 after 100 gives the base back", "$-MIDI-$ #V=100 #V=50 c",
       Cat({{"pump", "pump"}, Note("C", 48, 200, 100), kRestore})},
      {"tempo 53 rounds short and gap down", "$-MIDI-$ #V=53 c C",
       Cat({{"pump"}, Note("C", 48, 211, 105), Note("C", 48, 530, 105), kRestore})},
      {"tempo in hexadecimal", "$-MIDI-$ #V=$32 c", Cat({{"pump"}, Note("C", 48, 200, 100), kRestore})},
      {"rejected tempos change nothing and dispatch nothing", "$-MIDI-$ #V=0 #V=101 #V= #V=fast #v=50 c",
       Cat({Note("C", 48, 200, 100), kRestore})},
      {"octave 0", "$-MIDI-$ #O=0 C", Cat({Octave(0), Note("C", 0, 500, 100), kRestore})},
      {"rejected octaves", "$-MIDI-$ #O=-1 #O= #O=x #o=3 C", Cat({Note("C", 48, 500, 100), kRestore})},
      {"octave 11 makes silent notes of full length", "$-MIDI-$ #O=11 C c",
       Cat({Octave(11), Silent(500, 100), Silent(200, 100), kRestore})},
      {"octave 10 plays up to G", "$-MIDI-$ #O=10 G G#",
       Cat({Octave(10), Note("G", 127, 500, 100), Silent(500, 100), kRestore})},
      {"instrument 0 and 127", "$-MIDI-$ #I=0 #I=127",
       Cat({Instrument(0, "Acoustic Grand Piano"), Instrument(127, "Gunshot"), kRestore})},
      {"rejected instruments", "$-MIDI-$ #I=128 #I=-1 #I=abc #i=5", kRestore},
      {"minus at octave 0 still rewrites and dispatches", "$-MIDI-$ #O=0 -", Cat({Octave(0), Octave(0), kRestore})},
      {"plus raises the octave", "$-MIDI-$ + C", Cat({Octave(5), Note("C", 60, 500, 100), kRestore})},
      {"words that mean nothing", "$-MIDI-$ ++ +1 C4 Db H c## E# #X=1 # \xE9", kRestore},
      {"bytes above 127 are no letters", "$-MIDI-$ \xE3 \xF0", kRestore},
  };
  // The cases share one harness, so each starts at octave 4 and instrument 0 because the run
  // before it put them back.
  for (const TSongCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Play(c.Clipboard), c.Expected);
  }
}

TEST_F(SongPlayerTest, NextRunStartsAgainAtTheBaseTempo) {
  // Were the tempo kept from this run, the next note would last 400 with a gap of 200.
  Play("$-MIDI-$ #V=100");
  EXPECT_EQ(Play("$-MIDI-$ c"), Cat({Note("C", 48, 200, 100), kRestore}));
}

TEST_F(SongPlayerTest, PutsBackWhatTheUserHadBefore) {
  // Set straight in the fields, the two values leave no trace entries. The run must end with
  // these, octave first, and not with the defaults of kRestore.
  h_.Engine().CurrentOctave = 2;
  h_.Engine().CurrentInstrument = 40;
  EXPECT_EQ(Play("$-MIDI-$ #O=6 #I=3 +"),
            Cat({Octave(6), Instrument(3, "Honky-Tonk Piano"), Octave(7), Octave(2), Instrument(40, "Violin")}));
  EXPECT_EQ(h_.Engine().CurrentOctave, 2);
  EXPECT_EQ(h_.Engine().CurrentInstrument, 40);
}

TEST_F(SongPlayerTest, PlayerIdleIsFalseFromBeforeTheClipboardIsRead) {
  struct TSpyShell : TTraceShell {
    TKeyboard* Keyboard = nullptr;
    // Starts as true, so the test also fails if the clipboard is never read.
    bool IdleWhileReading = true;
    std::string GetClipboardText() override {
      IdleWhileReading = Keyboard->PlayerIdle;
      return "no song";
    }
  } shell;
  TKeyboard keyboard(shell, std::make_unique<midi::TRecordingOutput>());
  // The keyboard needs the shell when it is built, so the pointer back can be set only now, and
  // must be before the run: GetClipboardText follows it.
  shell.Keyboard = &keyboard;
  PlayClipboardSong(keyboard);
  EXPECT_FALSE(shell.IdleWhileReading);
  EXPECT_TRUE(keyboard.PlayerIdle);
  EXPECT_TRUE(shell.Trace.empty());
}

// --- Esc and the other events that reach a running song ---------------------

struct TDuringSongCase {
  const char* Name;
  std::string Song;
  int AtSleep;  // the event happens while this sleep (1-based) runs
  std::uint16_t Key;
  TShiftState Shift;
  Trace Expected;
};

TEST_F(SongPlayerTest, KeyDownsDuringTheSong) {
  // For "C D" sleep 1 is the hold of C, sleep 2 its gap and sleep 3 the hold of D. A key posted in
  // sleep 1 arrives at the pump after C's release; one posted in sleep 2 waits for the pump after
  // D's press, so D is played to its end. Rests and silent notes do not pump and take no key.
  const std::vector<TDuringSongCase> cases = {
      {"Esc while a note sounds: taken at its release, the note keeps its gap", "$-MIDI-$ C D", 1, kVkEscape, ssNone,
       Cat({Note("C", 48, 500, 100), kRestore})},
      {"Esc during a gap: the next note plays in full first", "$-MIDI-$ C D E", 2, kVkEscape, ssNone,
       Cat({Note("C", 48, 500, 100), Note("D", 50, 500, 100), kRestore})},
      {"Esc during a rest: taken at the next dispatch", "$-MIDI-$ p C D", 1, kVkEscape, ssNone,
       Cat({{"sleep 150"}, Note("C", 48, 500, 100), kRestore})},
      {"Esc during silent notes is not taken until the end", "$-MIDI-$ #O=11 C C", 1, kVkEscape, ssNone,
       Cat({Octave(11), Silent(500, 100), Silent(500, 100), kRestore})},
      {"Shift+Esc does not stop the song", "$-MIDI-$ C D", 1, kVkEscape, ssShift,
       Cat({Note("C", 48, 500, 100), Note("D", 50, 500, 100), kRestore})},
      {"Ctrl+V does not start a second song", "$-MIDI-$ C D", 1, 'V', ssCtrl,
       Cat({Note("C", 48, 500, 100), Note("D", 50, 500, 100), kRestore})},
      {"octave and instrument keys are held back", "$-MIDI-$ C D", 1, kVkAdd, ssNone,
       Cat({Note("C", 48, 500, 100), Note("D", 50, 500, 100), kRestore})},
      {"note keys are held back", "$-MIDI-$ C", 1, 'E', ssNone, Cat({Note("C", 48, 500, 100), kRestore})},
  };
  for (const TDuringSongCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The shell counts sleeps across runs; AtSleep counts from the start of this song.
    h_.Shell.Sleeps = 0;
    // Posted, not called: the key is to arrive as a window event would, at the next pump, and not
    // in the middle of the sleep.
    h_.Shell.DuringSleep = {
        {c.AtSleep, [this, c] { h_.Shell.Post([this, c] { h_.Keyboard.KeyDown(c.Key, c.Shift); }); }}};
    EXPECT_EQ(Play(c.Song), c.Expected);
  }
}

TEST_F(SongPlayerTest, KeyUpOfTheHeldNoteEndsItEarly) {
  // The user lets go of C just as the song presses it.
  h_.Shell.Post([this] { h_.Keyboard.KeyUp('C', ssNone); });
  // The key-up is queued before the run and handled at the first pump. The hold of 500 still runs
  // in silence, and the song's own release finds the note off and the key idle, so it adds no
  // entries.
  EXPECT_EQ(Play("$-MIDI-$ C"),
            Cat({{"on 48", "C lit", "pump", "off 48", "C idle", "sleep 500", "pump", "sleep 100"}, kRestore}));
}

TEST_F(SongPlayerTest, AClickOnTheSongsNoteSharesItsFlag) {
  // A click on the key the song is sounding sends nothing new; its release
  // ends the note, and the song's own release then sends nothing.
  h_.Shell.Post([this] { h_.Keyboard.MouseDown(h_.Keyboard.ShapeE); });
  h_.Shell.Post([this] { h_.Keyboard.MouseUp(h_.Keyboard.ShapeE); });
  // Both clicks are handled in the first pump. The press finds note 52 sounding and sends nothing;
  // the release sends the one note-off.
  EXPECT_EQ(Play("$-MIDI-$ E"),
            Cat({{"on 52", "E lit", "pump", "off 52", "E idle", "sleep 500", "pump", "sleep 100"}, kRestore}));
}

TEST_F(SongPlayerTest, HugeAndBinaryClipboardsAreSafe) {
  // 50 MB of words that mean nothing: a run that split the text, or handled
  // its words, in more than linear time would not finish here.
  std::string huge = "$-MIDI-$";
  huge.reserve(50'000'000);
  while (huge.size() < 50'000'000) huge += " xyz\x01\xff ##";
  EXPECT_EQ(Play(huge), kRestore);

  std::string binary(4096, '\0');
  // Since 7 is odd, any 256 steps in a row give each byte value once. The space, 32, first comes
  // at i = 187 (187 * 7 + 3 = 1312 = 5 * 256 + 32) and then every 256 bytes, so the text holds
  // long words of mixed bytes.
  for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 7 + 3);
  EXPECT_EQ(Play("$-MIDI-$ " + binary), kRestore);
}

// --- Tempo ------------------------------------------------------------------

TEST(TempoTest, TheTableOfTempos) {
  struct TRow {
    int V, ShortMs, LongMs, GapMs, RestMs;
  };
  for (const TRow& r : {TRow{1, 4, 10, 2, 5}, TRow{25, 100, 250, 50, 125}, TRow{50, 200, 500, 100, 250},
                        TRow{53, 211, 530, 105, 265}, TRow{59, 235, 590, 117, 295}, TRow{100, 400, 1000, 200, 500}}) {
    SCOPED_TRACE(r.V);
    EXPECT_EQ(TempoDuration(r.V, ShortNoteMs), r.ShortMs);
    EXPECT_EQ(TempoDuration(r.V, LongNoteMs), r.LongMs);
    EXPECT_EQ(TempoDuration(r.V, NoteGapMs), r.GapMs);
    EXPECT_EQ(TempoDuration(r.V, RestMs), r.RestMs);
    // A rest sleeps this difference. It is smallest at tempo 1, 5 - 2 = 3, so no rest shrinks to
    // nothing.
    EXPECT_GE(TempoDuration(r.V, RestMs) - TempoDuration(r.V, NoteGapMs), 3);
  }
}

// Every accepted tempo against the exact product, and where long double is
// the hardware's extended format (x86-64 with GCC or Clang) against the same
// sums done by the hardware: an independent reference.
TEST(TempoTest, OnlyFiftyThreeAndFiftyNineFallShortOfTheExactProduct) {
  for (int v = 1; v <= 100; ++v) {
    for (int base : {ShortNoteMs, LongNoteMs, NoteGapMs, RestMs}) {
      SCOPED_TRACE(testing::Message() << "v=" << v << " base=" << base);
      // The four bases are multiples of 50, so this division leaves no remainder.
      const int exact = v * base / 50;
      // v / 50 is rounded in binary, and for 53 and 59 the product with 200 or 100 ends just below
      // the whole number: 53 * 200 / 50 is 212, but cutting off the fraction gives 211. The two
      // bases differ by a factor of two, which does not alter the rounding, so they fall short
      // together.
      const bool roundsDown = (v == 53 || v == 59) && (base == ShortNoteMs || base == NoteGapMs);
      EXPECT_EQ(TempoDuration(v, base), roundsDown ? exact - 1 : exact);
#if LDBL_MANT_DIG == 64
      // Volatile makes the program store the quotient and the product as it runs, so each is
      // rounded to the 64-bit mantissa by the hardware and not worked out ahead by the compiler.
      volatile long double quotient = static_cast<long double>(v) / 50.0L;
      volatile long double product = quotient * static_cast<long double>(base);
      EXPECT_EQ(TempoDuration(v, base), static_cast<std::int32_t>(floorl(product)));
#endif
    }
  }
}

}  // namespace
}  // namespace velmora::test
