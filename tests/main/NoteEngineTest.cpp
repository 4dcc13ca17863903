// MIDI messages and their flags, the octave and instrument operations, and
// what a key does at each octave.

#include <gtest/gtest.h>

#include <limits>

#include "support/TraceShell.h"

namespace velmora::test {
namespace {

using Trace = std::vector<std::string>;

TEST(MidiMessageTest, PacksStatusThenDataBytes) {
  EXPECT_EQ(NoteOnMsg(60), 0x007F3C90u);
  EXPECT_EQ(NoteOffMsg(60), 0x007F3C80u);
  EXPECT_EQ(ProgramChangeMsg(5), 0x000005C0u);
  EXPECT_EQ(NoteOnMsg(127), 0x007F7F90u);
}

class MidiTest : public ::testing::Test {
 protected:
  MidiTest() : output(new midi::TRecordingOutput), midi(std::unique_ptr<midi::TMidiOutput>(output)) {}
  midi::TRecordingOutput* output;
  TMidi midi;
};

TEST_F(MidiTest, SendsANoteOnOnlyForANoteThatIsOffAndTheReverse) {
  midi.MidiOpen();
  midi.MidiNoteOn(60);
  midi.MidiNoteOn(60);  // auto-repeat, or a second input on the same note
  midi.MidiNoteOff(60);
  midi.MidiNoteOff(60);
  midi.MidiNoteOff(61);  // never switched on
  midi.MidiNoteOn(0);
  midi.MidiNoteOn(127);
  midi.MidiSetInstrument(5);  // leaves the flags alone
  midi.MidiNoteOff(0);
  midi.MidiNoteOff(127);
  EXPECT_EQ(output->Messages, (std::vector<std::uint32_t>{NoteOnMsg(60), NoteOffMsg(60), NoteOnMsg(0), NoteOnMsg(127),
                                                          ProgramChangeMsg(5), NoteOffMsg(0), NoteOffMsg(127)}));
  EXPECT_TRUE(midi.SoundingNotes().none());
}

TEST_F(MidiTest, ClosingSendsNoNoteOffForHeldNotes) {
  midi.MidiOpen();
  midi.MidiNoteOn(48);
  midi.MidiClose();
  EXPECT_EQ(output->Messages, (std::vector<std::uint32_t>{NoteOnMsg(48)}));
  EXPECT_EQ(output->CloseCount, 1);
}

TEST_F(MidiTest, WithoutAWorkingOutputTheFlagsStillChange) {
  output->FailOpen = true;
  midi.MidiOpen();
  midi.MidiNoteOn(50);
  EXPECT_TRUE(midi.IsSounding(50));
  midi.MidiNoteOff(50);
  EXPECT_FALSE(midi.IsSounding(50));
  EXPECT_TRUE(output->Messages.empty());
}

TEST_F(MidiTest, ValuesThatAreNoDataBytesAreIgnored) {
  midi.MidiOpen();
  for (int bad : {-1, 128, std::numeric_limits<int>::min()}) {
    midi.MidiNoteOn(bad);
    midi.MidiNoteOff(bad);
    midi.MidiSetInstrument(bad);
  }
  EXPECT_TRUE(output->Messages.empty());
}

class NoteEngineTest : public ::testing::Test {
 protected:
  void SetUp() override { SetCommandLine({u"velmora", u"/ENGLISH"}); }
  THarness h;
  TNoteEngine& e = h.Engine();
  TKeyboard& k = h.Keyboard;
};

TEST_F(NoteEngineTest, StateOperations) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  // The top octave's number is grouped by the locale's separator.
  const std::string topOctave = "octave Octave " + ToUtf8(FormatInteger(kMax));
  struct Case {
    const char* name;
    std::int32_t octave, instrument;
    void (TNoteEngine::*op)();
    std::int32_t wantOctave, wantInstrument;
    Trace trace;
  };
  const std::vector<Case> cases = {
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e.CurrentOctave = c.octave;
    e.CurrentInstrument = c.instrument;
    (e.*c.op)();
    EXPECT_EQ(e.CurrentOctave, c.wantOctave);
    EXPECT_EQ(e.CurrentInstrument, c.wantInstrument);
    EXPECT_EQ(h.TakeTrace(), c.trace);
  }
}

TEST_F(NoteEngineTest, SelectingTheSameInstrumentSendsItAgain) {
  e.SelectInstrument(0);
  e.SelectOctave(4);
  EXPECT_EQ(h.TakeTrace(), (Trace{"pc 0", "instrument [0] Acoustic Grand Piano", "pump", "octave Octave 4", "pump"}));
}

TEST_F(NoteEngineTest, KeysActOnlyWhileTheirNoteIsBelow128) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  // octave -> how many keys (by tag, lowest first) act
  for (auto [octave, acting] : std::vector<std::pair<std::int32_t, int>>{
           {0, 12}, {4, 12}, {10, 8}, {11, 0}, {178956970, 0}, {178956971, 0}, {kMax, 0}}) {
    SCOPED_TRACE(octave);
    e.CurrentOctave = octave;
    for (TShape* key : k.Shapes()) {
      const bool acts = key->Tag() < acting;
      EXPECT_EQ(e.PressKey(*key), acts) << key->Name();
      EXPECT_EQ(key->BrushColor(), acts ? key->PressedColor() : key->IdleColor()) << key->Name();
      EXPECT_EQ(e.ReleaseKey(*key), acts) << key->Name();
      EXPECT_EQ(key->BrushColor(), key->IdleColor()) << key->Name();
    }
    Trace expected;
    for (TShape* key : k.Shapes()) {
      if (key->Tag() >= acting) continue;
      const std::string note = std::to_string(octave * 12 + key->Tag());
      expected.insert(expected.end(), {"on " + note, std::string(key->Name()) + " lit", "off " + note,
                                       std::string(key->Name()) + " idle"});
    }
    EXPECT_EQ(h.TakeTrace(), expected);
  }
}

TEST_F(NoteEngineTest, ReleaseAfterAnOctaveChangeAddressesTheNewNote) {
  e.PressKey(k.ShapeC);  // note 48
  e.OctaveUp();
  e.ReleaseKey(k.ShapeC);  // note 60: not sounding, but the key turns idle
  EXPECT_EQ(h.TakeTrace(), (Trace{"on 48", "C lit", "octave Octave 5", "pump", "C idle"}));
  EXPECT_TRUE(h.Keyboard.Midi.IsSounding(48));
  e.OctaveDown();
  e.PressKey(k.ShapeC);
  e.ReleaseKey(k.ShapeC);
  EXPECT_EQ(h.TakeTrace(), (Trace{"octave Octave 4", "pump", "C lit", "off 48", "C idle"}));
}

TEST_F(NoteEngineTest, ReleaseAtAnOctaveWithoutThatNoteLeavesTheKeyLit) {
  e.CurrentOctave = 10;
  e.PressKey(k.ShapeA);  // 129: nothing
  e.CurrentOctave = 9;
  e.PressKey(k.ShapeA);  // 117
  e.CurrentOctave = 10;
  EXPECT_FALSE(e.ReleaseKey(k.ShapeA));
  EXPECT_EQ(k.ShapeA.BrushColor(), PressedWhiteKeyColor);
  EXPECT_TRUE(h.Keyboard.Midi.IsSounding(117));
}

TEST_F(NoteEngineTest, PendingEventsRunInsideTheOperationBeforeItReturns) {
  // A key-down queued while the octave changes is handled at the octave of
  // that moment, and before OctaveUp returns.
  h.Shell.Post([this] { k.KeyDown('C', ssNone); });
  h.Shell.Post([this] { k.KeyDown(kVkAdd, ssNone); });
  e.OctaveUp();
  h.Shell.Trace.push_back("returned");
  EXPECT_EQ(h.TakeTrace(), (Trace{"octave Octave 5", "pump", "on 60", "C lit", "octave Octave 6", "pump", "returned"}));
}

TEST_F(NoteEngineTest, PanelTextsFollowTheLanguageOfTheMoment) {
  e.CurrentOctave = 0;
  e.ShowOctave();
  SetCommandLine({u"velmora", u"/SWEDISH"});
  e.ShowOctave();
  e.CurrentInstrument = 127;
  e.ShowInstrument();
  EXPECT_EQ(h.TakeTrace(), (Trace{"octave Octave 0", "octave Oktav 0", "instrument [127] Gunshot"}));
}

}  // namespace
}  // namespace velmora::test
