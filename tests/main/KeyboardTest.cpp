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
    dir = fs::temp_directory_path() / ("velmora-start-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    file = (dir / "velmora.INI").string();
    fs::remove(file);
  }
  void TearDown() override { fs::remove_all(dir); }
  void Write(const std::string& content) { std::ofstream(file, std::ios::binary) << content; }

  fs::path dir;
  std::string file;
};

// How the file's numbers are read (hexadecimal, blanks, letter case, values
// that are no number) is the settings file's own test; here: which values
// the keyboard takes.
TEST_F(KeyboardStartTest, RestoresOnlyValuesInRange) {
  struct Case {
    const char* content;
    std::int32_t octave, instrument;
  };
  const std::vector<Case> cases = {
      {nullptr, 4, 0},  // no file
      {"[Main]\nOctave=6\nInstrument=16\n", 6, 16},
      {"[Main]\nOctave=0\nInstrument=127\n", 0, 127},
      {"[Main]\nOctave=12\n", 12, 0},
      {"[Main]\nOctave=-1\nInstrument=5\n", 4, 5},
      {"[Main]\nOctave=-2\n", 4, 0},
      {"[Main]\nInstrument=128\n", 4, 0},
      {"[Main]\nOctave=7\nInstrument=-1\n", 7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content ? c.content : "no file");
    fs::remove(file);
    if (c.content) Write(c.content);
    THarness h(false);
    h.Keyboard.Start(file);
    EXPECT_EQ(h.Engine().CurrentOctave, c.octave);
    EXPECT_EQ(h.Engine().CurrentInstrument, c.instrument);
    // Octave shown, then the one program change, then the instrument; no
    // dispatch during start-up.
    const std::string program = std::to_string(c.instrument);
    EXPECT_EQ(h.TakeTrace(), (Trace{"octave Octave " + std::to_string(c.octave), "pc " + program,
                                    "instrument [" + program + "] " +
                                        ToUtf8(kGeneralMidiNames[static_cast<std::size_t>(c.instrument)])}));
    EXPECT_EQ(h.Output->OpenCount, 1);
  }
}

// The synthesizer reads its SoundFont while the window is built: the output
// is prepared with the keyboard, once, and opened only when the form starts.
TEST_F(KeyboardStartTest, OutputIsPreparedWithTheKeyboardAndOpenedAtStart) {
  THarness h(false);
  EXPECT_EQ(h.Output->PrepareCount, 1);
  EXPECT_EQ(h.Output->OpenCount, 0);
  h.Keyboard.Start(file);
  EXPECT_EQ(h.Output->PrepareCount, 1);
  EXPECT_EQ(h.Output->OpenCount, 1);
}

TEST_F(KeyboardStartTest, StopStoresBothValuesAndClosesTheOutput) {
  Write("; my settings\n[Main]\nOctave=2\n");
  THarness h(false);
  h.Keyboard.Start(file);
  h.Engine().OctaveUp();
  h.Engine().NextInstrument();
  h.Keyboard.Stop(file);
  EXPECT_EQ(ReadIniInteger("Main", "Octave", -1, file), 3);
  EXPECT_EQ(ReadIniInteger("Main", "Instrument", -1, file), 1);
  EXPECT_EQ(h.Output->CloseCount, 1);
}

// The end of a session cannot wait for a song: stopped while one plays, the
// keyboard stores the octave and instrument that the song puts back.
TEST_F(KeyboardStartTest, StopDuringASongStoresWhatTheSongPutsBack) {
  THarness h(false);
  h.Keyboard.Start(file);
  h.Engine().OctaveUp();
  h.Engine().NextInstrument();
  h.Shell.Clipboard = "$-MIDI-$ #O=7 #I=40 C D";
  h.Shell.DuringSleep = {{1, [&] { h.Shell.Post([&] { h.Keyboard.Stop(file); }); }}};
  PlayClipboardSong(h.Keyboard);
  EXPECT_EQ(ReadIniInteger("Main", "Octave", -1, file), 5);
  EXPECT_EQ(ReadIniInteger("Main", "Instrument", -1, file), 1);
  EXPECT_EQ(h.Output->CloseCount, 1);
}

TEST_F(KeyboardStartTest, StopInAFolderThatCannotBeWrittenStillClosesTheOutput) {
  Write("not a folder");
  THarness h(false);
  const std::string unwritable = file + "/velmora.INI";
  h.Keyboard.Start(unwritable);
  EXPECT_NO_THROW(h.Keyboard.Stop(unwritable));
  EXPECT_EQ(h.Output->CloseCount, 1);
  EXPECT_FALSE(fs::exists(unwritable));
}

class GateTest : public ::testing::Test {
 protected:
  void SetUp() override { SetCommandLine({u"velmora", u"/ENGLISH"}); }
  THarness h;
  TKeyboard& k = h.Keyboard;
};

TEST_F(GateTest, WhileASongPlaysOnlyEscGetsThroughAndKeyUpsAreNotHeld) {
  k.KeyDown('C', ssNone);
  h.TakeTrace();
  k.PlayerIdle = false;
  for (auto [key, shift] : std::vector<std::pair<std::uint16_t, TShiftState>>{{'D', ssNone},
                                                                              {'C', ssShift},
                                                                              {kVkAdd, ssNone},
                                                                              {kVkNext, ssNone},
                                                                              {'V', ssCtrl},
                                                                              {kVkEscape, ssShift},
                                                                              {kVkEscape, ssCtrl}}) {
    k.KeyDown(key, shift);
    EXPECT_FALSE(k.AbortRequested) << key;
  }
  EXPECT_TRUE(h.TakeTrace().empty());
  k.KeyDown(kVkEscape, ssNone);
  EXPECT_TRUE(k.AbortRequested);
  k.KeyDown(kVkEscape, ssNone);
  EXPECT_TRUE(k.AbortRequested);
  k.KeyUp('C', ssNone);
  EXPECT_EQ(h.TakeTrace(), (Trace{"off 48", "C idle"}));
}

TEST_F(GateTest, EscWithoutASongDoesNothing) {
  k.KeyDown(kVkEscape, ssNone);
  EXPECT_FALSE(k.AbortRequested);
  EXPECT_TRUE(h.TakeTrace().empty());
}

TEST_F(GateTest, TheSongTriggerIsCtrlVOrShiftInsertExactly) {
  struct Case {
    std::uint16_t key;
    TShiftState shift;
    bool plays;
  };
  for (const Case& c : {Case{'V', ssCtrl, true}, Case{kVkInsert, ssShift, true}, Case{'V', ssCtrl | ssShift, false},
                        Case{'V', ssShift, false}, Case{kVkInsert, ssCtrl, false}, Case{kVkInsert, ssNone, false},
                        Case{'V', ssCtrl | ssOther, false}}) {
    SCOPED_TRACE(c.key);
    h.Shell.Clipboard = "$-MIDI-$ c";
    k.KeyDown(c.key, c.shift);
    const Trace trace = h.TakeTrace();
    EXPECT_EQ(!trace.empty() && trace.front() == "on 48", c.plays);
  }
}

}  // namespace
}  // namespace velmora::test
