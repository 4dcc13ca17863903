// MIDI messages and their flags, the octave and instrument operations, and
// what a key does at each octave.

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "support/TraceShell.h"

namespace velmora::test {
namespace {

using Trace = std::vector<std::string>;

// The status byte sits lowest, then the note, then the velocity: note 60 is 0x3C, which gives
// 0x7F, 0x3C, 0x90 from high to low. A program change has a single data byte, so its third byte
// stays 0.
TEST(MidiMessageTest, PacksStatusThenDataBytes) {
  EXPECT_EQ(NoteOnMsg(60), 0x007F3C90u);
  EXPECT_EQ(NoteOffMsg(60), 0x007F3C80u);
  EXPECT_EQ(ProgramChangeMsg(5), 0x000005C0u);
  EXPECT_EQ(NoteOnMsg(127), 0x007F7F90u);
}

class MidiTest : public ::testing::Test {
 protected:
  MidiTest() : output_(new midi::TRecordingOutput), midi_(std::unique_ptr<midi::TMidiOutput>(output_)) {}
  midi::TRecordingOutput* output_;
  TMidi midi_;
};

TEST_F(MidiTest, SendsANoteOnOnlyForANoteThatIsOffAndTheReverse) {
  midi_.MidiOpen();
  midi_.MidiNoteOn(60);
  midi_.MidiNoteOn(60);  // auto-repeat, or a second input on the same note
  midi_.MidiNoteOff(60);
  midi_.MidiNoteOff(60);
  midi_.MidiNoteOff(61);  // never switched on
  midi_.MidiNoteOn(0);
  midi_.MidiNoteOn(127);
  midi_.MidiSetInstrument(5);  // leaves the flags alone
  midi_.MidiNoteOff(0);
  midi_.MidiNoteOff(127);
  EXPECT_EQ(output_->Messages, (std::vector<std::uint32_t>{NoteOnMsg(60), NoteOffMsg(60), NoteOnMsg(0), NoteOnMsg(127),
                                                           ProgramChangeMsg(5), NoteOffMsg(0), NoteOffMsg(127)}));
  EXPECT_TRUE(midi_.SoundingNotes().none());
}

TEST_F(MidiTest, ClosingSendsNoNoteOffForHeldNotes) {
  midi_.MidiOpen();
  midi_.MidiNoteOn(48);
  midi_.MidiClose();
  EXPECT_EQ(output_->Messages, (std::vector<std::uint32_t>{NoteOnMsg(48)}));
  EXPECT_EQ(output_->CloseCount, 1);
}

#if GTEST_HAS_DEATH_TEST && !defined(_WIN32)
// The recorder the tests share: a message the program sends to a closed
// output fails whichever test it happens in.
TEST(RecordingOutputTest, AMessageAfterCloseEndsTheTest) {
  midi::TRecordingOutput output;
  output.Open();
  output.ShortMsg(NoteOnMsg(48));
  output.Close();
  EXPECT_DEATH(output.ShortMsg(NoteOffMsg(48)), "message 7f3080 sent after Close");
  output.Open();  // a new Open is a new start
  output.ShortMsg(NoteOffMsg(48));
  EXPECT_EQ(output.Messages, (std::vector<std::uint32_t>{NoteOnMsg(48), NoteOffMsg(48)}));
}
#endif

TEST_F(MidiTest, WithoutAWorkingOutputTheFlagsStillChange) {
  output_->FailOpen = true;
  midi_.MidiOpen();
  midi_.MidiNoteOn(50);
  EXPECT_TRUE(midi_.IsSounding(50));
  midi_.MidiNoteOff(50);
  EXPECT_FALSE(midi_.IsSounding(50));
  EXPECT_TRUE(output_->Messages.empty());
}

TEST_F(MidiTest, ValuesThatAreNoDataBytesAreIgnored) {
  midi_.MidiOpen();
  for (int bad : {-1, 128, std::numeric_limits<int>::min()}) {
    midi_.MidiNoteOn(bad);
    midi_.MidiNoteOff(bad);
    midi_.MidiSetInstrument(bad);
  }
  EXPECT_TRUE(output_->Messages.empty());
}

class NoteEngineTest : public ::testing::Test {
 protected:
  void SetUp() override { SetCommandLine({u"velmora", u"/ENGLISH"}); }
  THarness h_;
  TNoteEngine& e_ = h_.Engine();
  TKeyboard& k_ = h_.Keyboard;
};

TEST_F(NoteEngineTest, StateOperations) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  // The top octave's number is grouped by the locale's separator.
  const std::string topOctave = "octave Octave " + ToUtf8(FormatInteger(kMax));
  struct TCase {
    const char* Name;
    std::int32_t Octave, Instrument;
    void (TNoteEngine::*Op)();
    std::int32_t WantOctave, WantInstrument;
    Trace Expected;
  };
  const std::vector<TCase> cases = {
      {"octave up", 4, 0, &TNoteEngine::OctaveUp, 5, 0, {"octave Octave 5", "pump"}},
      {"octave down", 4, 0, &TNoteEngine::OctaveDown, 3, 0, {"octave Octave 3", "pump"}},
      {"octave down at 0 stays but rewrites", 0, 0, &TNoteEngine::OctaveDown, 0, 0, {"octave Octave 0", "pump"}},
      {"octave up has no ceiling below the top of 32 bits",
       kMax - 1,
       0,
       &TNoteEngine::OctaveUp,
       kMax,
       0,
       {topOctave, "pump"}},
      {"octave up stops at the top of 32 bits but rewrites",
       kMax,
       0,
       &TNoteEngine::OctaveUp,
       kMax,
       0,
       {topOctave, "pump"}},
      {"next instrument", 4, 10, &TNoteEngine::NextInstrument, 4, 11, {"pc 11", "instrument [11] Vibraphone", "pump"}},
      {"next instrument wraps at 127",
       4,
       127,
       &TNoteEngine::NextInstrument,
       4,
       0,
       {"pc 0", "instrument [0] Acoustic Grand Piano", "pump"}},
      {"previous instrument wraps at 0",
       4,
       0,
       &TNoteEngine::PreviousInstrument,
       4,
       127,
       {"pc 127", "instrument [127] Gunshot", "pump"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    e_.CurrentOctave = c.Octave;
    e_.CurrentInstrument = c.Instrument;
    // Through std::invoke: GCC 12's -fsanitize=vptr miscompiles a call
    // through a member pointer on a reference member of the fixture's base
    // (this becomes null or a code address, then a SEGV).
    std::invoke(c.Op, e_);
    EXPECT_EQ(e_.CurrentOctave, c.WantOctave);
    EXPECT_EQ(e_.CurrentInstrument, c.WantInstrument);
    EXPECT_EQ(h_.TakeTrace(), c.Expected);
  }
}

TEST_F(NoteEngineTest, SelectingTheSameInstrumentSendsItAgain) {
  e_.SelectInstrument(0);
  e_.SelectOctave(4);
  EXPECT_EQ(h_.TakeTrace(), (Trace{"pc 0", "instrument [0] Acoustic Grand Piano", "pump", "octave Octave 4", "pump"}));
}

TEST_F(NoteEngineTest, KeysActOnlyWhileTheirNoteIsBelow128) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  // octave -> how many keys (by tag, lowest first) act. In 32 bits,
  // 357913942 * 12 wraps to 8: every key would play notes 8 to 19.
  for (auto [octave, acting] : std::vector<std::pair<std::int32_t, int>>{
           {0, 12}, {4, 12}, {10, 8}, {11, 0}, {178956970, 0}, {178956971, 0}, {357913942, 0}, {kMax, 0}}) {
    SCOPED_TRACE(octave);
    e_.CurrentOctave = octave;
    for (TShape* key : k_.Shapes()) {
      const bool acts = key->Tag() < acting;
      EXPECT_EQ(e_.PressKey(*key), acts) << key->Name();
      EXPECT_EQ(key->BrushColor(), acts ? key->PressedColor() : key->IdleColor()) << key->Name();
      EXPECT_EQ(e_.ReleaseKey(*key), acts) << key->Name();
      EXPECT_EQ(key->BrushColor(), key->IdleColor()) << key->Name();
    }
    Trace expected;
    for (TShape* key : k_.Shapes()) {
      if (key->Tag() >= acting) continue;
      const std::string note = std::to_string(octave * 12 + key->Tag());
      expected.insert(expected.end(), {"on " + note, std::string(key->Name()) + " lit", "off " + note,
                                       std::string(key->Name()) + " idle"});
    }
    EXPECT_EQ(h_.TakeTrace(), expected);
  }
}

TEST_F(NoteEngineTest, ReleaseAfterAnOctaveChangeAddressesTheNewNote) {
  e_.PressKey(k_.ShapeC);  // note 48
  e_.OctaveUp();
  e_.ReleaseKey(k_.ShapeC);  // note 60: not sounding, but the key turns idle
  EXPECT_EQ(h_.TakeTrace(), (Trace{"on 48", "C lit", "octave Octave 5", "pump", "C idle"}));
  EXPECT_TRUE(h_.Keyboard.Midi.IsSounding(48));
  e_.OctaveDown();
  e_.PressKey(k_.ShapeC);
  e_.ReleaseKey(k_.ShapeC);
  EXPECT_EQ(h_.TakeTrace(), (Trace{"octave Octave 4", "pump", "C lit", "off 48", "C idle"}));
}

TEST_F(NoteEngineTest, ReleaseAtAnOctaveWithoutThatNoteLeavesTheKeyLit) {
  e_.CurrentOctave = 10;
  e_.PressKey(k_.ShapeA);  // 129: nothing
  e_.CurrentOctave = 9;
  e_.PressKey(k_.ShapeA);  // 117
  e_.CurrentOctave = 10;
  EXPECT_FALSE(e_.ReleaseKey(k_.ShapeA));
  EXPECT_EQ(k_.ShapeA.BrushColor(), PressedWhiteKeyColor);
  EXPECT_TRUE(h_.Keyboard.Midi.IsSounding(117));
}

TEST_F(NoteEngineTest, PendingEventsRunInsideTheOperationBeforeItReturns) {
  // A key-down queued while the octave changes is handled at the octave of
  // that moment, and before OctaveUp returns.
  h_.Shell.Post([this] { k_.KeyDown('C', ssNone); });
  h_.Shell.Post([this] { k_.KeyDown(kVkAdd, ssNone); });
  e_.OctaveUp();
  h_.Shell.Trace.push_back("returned");
  EXPECT_EQ(h_.TakeTrace(),
            (Trace{"octave Octave 5", "pump", "on 60", "C lit", "octave Octave 6", "pump", "returned"}));
}

TEST_F(NoteEngineTest, PanelTextsFollowTheLanguageOfTheMoment) {
  e_.CurrentOctave = 0;
  e_.ShowOctave();
  SetCommandLine({u"velmora", u"/SWEDISH"});
  e_.ShowOctave();
  e_.CurrentInstrument = 127;
  e_.ShowInstrument();
  EXPECT_EQ(h_.TakeTrace(), (Trace{"octave Octave 0", "octave Oktav 0", "instrument [127] Gunshot"}));
}

}  // namespace
}  // namespace velmora::test
