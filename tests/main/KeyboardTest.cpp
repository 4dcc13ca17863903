// Start-up and shutdown of the keyboard, and the gate that a playing song
// puts on key-downs.

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>

#include "main/Instruments.h"
#include "main/SongPlayer.h"
#include "support/TraceShell.h"
#include "toolz/INIToolz.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;
using Trace = std::vector<std::string>;

class KeyboardStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetCommandLine({u"velmora", u"/ENGLISH"});
    dir_ = fs::temp_directory_path() / ("velmora-start-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    file_ = (dir_ / "velmora.INI").string();
    fs::remove(file_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  void Write(const std::string& content) { std::ofstream(file_, std::ios::binary) << content; }

  fs::path dir_;
  std::string file_;
};

// How the file's numbers are read (hexadecimal, blanks, letter case, values
// that are no number) is the settings file's own test; here: which values
// the keyboard takes.
TEST_F(KeyboardStartTest, RestoresOnlyValuesInRange) {
  struct TCase {
    const char* Content;
    std::int32_t Octave, Instrument;
  };
  const std::vector<TCase> cases = {
      {nullptr, 4, 0},  // no file
      {"[Main]\nOctave=6\nInstrument=16\n", 6, 16},
      {"[Main]\nOctave=0\nInstrument=127\n", 0, 127},
      {"[Main]\nOctave=12\n", 12, 0},
      {"[Main]\nOctave=-1\nInstrument=5\n", 4, 5},
      {"[Main]\nOctave=-2\n", 4, 0},
      {"[Main]\nInstrument=128\n", 4, 0},
      {"[Main]\nOctave=7\nInstrument=-1\n", 7, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Content ? c.Content : "no file");
    fs::remove(file_);
    if (c.Content) Write(c.Content);
    THarness h(false);
    h.Keyboard.Start(file_);
    EXPECT_EQ(h.Engine().CurrentOctave, c.Octave);
    EXPECT_EQ(h.Engine().CurrentInstrument, c.Instrument);
    // Octave shown, then the one program change, then the instrument; no
    // dispatch during start-up.
    const std::string program = std::to_string(c.Instrument);
    EXPECT_EQ(h.TakeTrace(), (Trace{"octave Octave " + std::to_string(c.Octave), "pc " + program,
                                    "instrument [" + program + "] " +
                                        ToUtf8(kGeneralMidiNames[static_cast<std::size_t>(c.Instrument)])}));
    EXPECT_EQ(h.Output->OpenCount, 1);
  }
}

// The synthesizer reads its SoundFont while the window is built: the output
// is prepared with the keyboard, once, and opened only when the form starts.
TEST_F(KeyboardStartTest, OutputIsPreparedWithTheKeyboardAndOpenedAtStart) {
  THarness h(false);
  EXPECT_EQ(h.Output->PrepareCount, 1);
  EXPECT_EQ(h.Output->OpenCount, 0);
  h.Keyboard.Start(file_);
  EXPECT_EQ(h.Output->PrepareCount, 1);
  EXPECT_EQ(h.Output->OpenCount, 1);
}

TEST_F(KeyboardStartTest, StopStoresBothValuesAndClosesTheOutput) {
  Write("; my settings\n[Main]\nOctave=2\n");
  THarness h(false);
  h.Keyboard.Start(file_);
  h.Engine().OctaveUp();
  h.Engine().NextInstrument();
  h.Keyboard.Stop(file_);
  EXPECT_EQ(ReadIniInteger("Main", "Octave", -1, file_), 3);
  EXPECT_EQ(ReadIniInteger("Main", "Instrument", -1, file_), 1);
  EXPECT_EQ(h.Output->CloseCount, 1);
}

// The end of a session cannot wait for a song: stopped while one plays, the
// keyboard stores the octave and instrument that the song puts back.
TEST_F(KeyboardStartTest, StopDuringASongStoresWhatTheSongPutsBack) {
  THarness h(false);
  h.Keyboard.Start(file_);
  h.Engine().OctaveUp();
  h.Engine().NextInstrument();
  h.Shell.Clipboard = "$-MIDI-$ #O=7 #I=40 C D";
  h.Shell.DuringSleep = {{1, [&] { h.Shell.Post([&] { h.Keyboard.Stop(file_); }); }}};
  PlayClipboardSong(h.Keyboard);
  EXPECT_EQ(ReadIniInteger("Main", "Octave", -1, file_), 5);
  EXPECT_EQ(ReadIniInteger("Main", "Instrument", -1, file_), 1);
  EXPECT_EQ(h.Output->CloseCount, 1);
}

TEST_F(KeyboardStartTest, StopInAFolderThatCannotBeWrittenStillClosesTheOutput) {
  Write("not a folder");
  THarness h(false);
  const std::string unwritable = file_ + "/velmora.INI";
  h.Keyboard.Start(unwritable);
  EXPECT_NO_THROW(h.Keyboard.Stop(unwritable));
  EXPECT_EQ(h.Output->CloseCount, 1);
  EXPECT_FALSE(fs::exists(unwritable));
}

// [MIDI] Channel and Velocity reach every message the keyboard sends: the
// program change of start-up and of the instrument keys, the note-on and the
// note-off of a key. Without them, channel 1 and velocity 127.
TEST_F(KeyboardStartTest, ChannelAndVelocityFormEveryMessage) {
  struct TCase {
    int Channel, Velocity;
    std::vector<std::uint32_t> Messages;  // start, C down, C up, Page Down
  };
  const std::vector<TCase> cases = {
      {1, 127, {0x00C0, 0x7F3090, 0x7F3080, 0x01C0}},
      {16, 1, {0x00CF, 0x01309F, 0x01308F, 0x01CF}},
      {10, 64, {0x00C9, 0x403099, 0x403089, 0x01C9}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Channel) + "/" + std::to_string(c.Velocity));
    midi::TMidiSettings settings;
    settings.Channel = c.Channel;
    settings.Velocity = c.Velocity;
    THarness h(false, settings);
    h.Keyboard.Start(file_);
    h.Keyboard.KeyDown('C', ssNone);
    h.Keyboard.KeyUp('C', ssNone);
    h.Keyboard.KeyDown(kVkNext, ssNone);
    EXPECT_EQ(h.Output->Messages, c.Messages);
  }
}

// [MIDI] ReleaseOnFocusLoss: off, the window's losing the focus changes
// nothing (a key whose release never comes sounds on); on, every key the
// keyboard or the mouse holds is released then, each once, and the release
// that comes for it later does nothing, while a new press plays as ever.
TEST(FocusLossTest, ReleasesTheHeldKeysOnlyWhenAskedTo) {
  struct TCase {
    const char* Name;
    bool Release;
    std::vector<std::string> Steps;  // "key C", "key ^C" (with Shift), "mouse D", "up ...", "focus"
    Trace Expected;                  // after the first step
  };
  const std::vector<TCase> cases = {
      {"off: nothing at the focus loss, the release still comes",
       false,
       {"key C", "mouse D", "focus", "up key C", "up mouse D"},
       {"on 50", "D lit", "off 48", "C idle", "off 50", "D idle"}},
      {"on: keyboard, mouse and both at once, each released once",
       true,
       {"key C", "mouse D", "key E", "mouse E", "focus", "up key C", "up mouse D", "up key E", "up mouse E"},
       {"on 50", "D lit", "on 52", "E lit", "off 48", "C idle", "off 50", "D idle", "off 52", "E idle"}},
      {"on: a key-up with Shift releases the black key, which went already",
       true,
       {"key ^C", "focus", "up key ^C"},
       {"off 49", "C# idle"}},
      {"on: a new press after the focus came back plays and releases as ever",
       true,
       {"key C", "focus", "key C", "up key C"},
       {"off 48", "C idle", "on 48", "C lit", "off 48", "C idle"}},
      {"on: a key released before the focus went is not held",
       true,
       {"key C", "up key C", "focus"},
       {"off 48", "C idle"}},
      {"on: a second loss of the focus finds nothing held", true, {"mouse G", "focus", "focus"}, {"off 55", "G idle"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    SetCommandLine({u"velmora", u"/ENGLISH"});
    midi::TMidiSettings settings;
    settings.ReleaseOnFocusLoss = c.Release;
    THarness h(true, settings);
    TKeyboard& k = h.Keyboard;
    for (std::size_t i = 0; i < c.Steps.size(); ++i) {
      std::string step = c.Steps[i];
      const bool up = step.starts_with("up ");
      if (up) step = step.substr(3);
      if (step == "focus") {
        k.FocusLost();
      } else if (step.starts_with("key ")) {
        const bool shifted = step[4] == '^';
        const auto letter = static_cast<std::uint16_t>(step.back());
        const TShiftState shift = shifted ? ssShift : ssNone;
        up ? k.KeyUp(letter, shift) : k.KeyDown(letter, shift);
      } else {
        TShape& shape = *k.ShapeByName(step.substr(6));
        up ? k.MouseUp(shape) : k.MouseDown(shape);
      }
      if (i == 0) h.TakeTrace();
    }
    EXPECT_EQ(h.TakeTrace(), c.Expected);
  }
}

// While a song plays, a focus loss releases what the mouse holds, not the
// song's own keys.
TEST(FocusLossTest, LeavesTheSongsKeysToTheSong) {
  SetCommandLine({u"velmora", u"/ENGLISH"});
  midi::TMidiSettings settings;
  settings.ReleaseOnFocusLoss = true;
  THarness h(true, settings);
  h.Keyboard.MouseDown(h.Keyboard.ShapeG);
  h.TakeTrace();
  h.Shell.Clipboard = "$-MIDI-$ c";
  // Dispatched at the song's first pump, while its first note sounds.
  h.Shell.Post([&] { h.Keyboard.FocusLost(); });
  PlayClipboardSong(h.Keyboard);
  const Trace trace = h.TakeTrace();
  const auto at = [&trace](const std::string& entry) { return std::find(trace.begin(), trace.end(), entry); };
  ASSERT_NE(at("off 55"), trace.end());
  EXPECT_EQ(*std::next(at("off 55")), "G idle");
  // The song's note sounds on through the focus loss until the song lets
  // it go.
  EXPECT_LT(at("on 48"), at("off 55"));
  EXPECT_LT(at("off 55"), at("off 48"));
}

class GateTest : public ::testing::Test {
 protected:
  void SetUp() override { SetCommandLine({u"velmora", u"/ENGLISH"}); }
  THarness h_;
  TKeyboard& k_ = h_.Keyboard;
};

TEST_F(GateTest, WhileASongPlaysOnlyEscGetsThroughAndKeyUpsAreNotHeld) {
  k_.KeyDown('C', ssNone);
  h_.TakeTrace();
  k_.PlayerIdle = false;
  for (auto [key, shift] : std::vector<std::pair<std::uint16_t, TShiftState>>{{'D', ssNone},
                                                                              {'C', ssShift},
                                                                              {kVkAdd, ssNone},
                                                                              {kVkNext, ssNone},
                                                                              {'V', ssCtrl},
                                                                              {kVkEscape, ssShift},
                                                                              {kVkEscape, ssCtrl}}) {
    k_.KeyDown(key, shift);
    EXPECT_FALSE(k_.AbortRequested) << key;
  }
  EXPECT_TRUE(h_.TakeTrace().empty());
  k_.KeyDown(kVkEscape, ssNone);
  EXPECT_TRUE(k_.AbortRequested);
  k_.KeyDown(kVkEscape, ssNone);
  EXPECT_TRUE(k_.AbortRequested);
  k_.KeyUp('C', ssNone);
  EXPECT_EQ(h_.TakeTrace(), (Trace{"off 48", "C idle"}));
}

TEST_F(GateTest, EscWithoutASongDoesNothing) {
  k_.KeyDown(kVkEscape, ssNone);
  EXPECT_FALSE(k_.AbortRequested);
  EXPECT_TRUE(h_.TakeTrace().empty());
}

TEST_F(GateTest, TheSongTriggerIsCtrlVOrShiftInsertExactly) {
  struct TCase {
    std::uint16_t Key;
    TShiftState Shift;
    bool Plays;
  };
  for (const TCase& c : {TCase{'V', ssCtrl, true}, TCase{kVkInsert, ssShift, true}, TCase{'V', ssCtrl | ssShift, false},
                         TCase{'V', ssShift, false}, TCase{kVkInsert, ssCtrl, false}, TCase{kVkInsert, ssNone, false},
                         TCase{'V', ssCtrl | ssOther, false}}) {
    SCOPED_TRACE(c.Key);
    h_.Shell.Clipboard = "$-MIDI-$ c";
    k_.KeyDown(c.Key, c.Shift);
    const Trace trace = h_.TakeTrace();
    EXPECT_EQ(!trace.empty() && trace.front() == "on 48", c.Plays);
  }
}

}  // namespace
}  // namespace velmora::test
