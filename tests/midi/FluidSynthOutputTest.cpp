// The embedded synthesizer as heard: pitch, level, which message stops
// which note, instruments chosen before the font, broken and missing fonts,
// and opening and closing at any moment.

#include "midi/synth/FluidSynthOutput.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <ostream>
#include <string>

#include <unistd.h>

#include "SynthSound.h"

namespace velmora::midi::test {
namespace {

TEST(FluidSynthOutput, PlaysConcertAInTuneAndClearlyAudible) {
  auto synth = LoadedSynth();
  synth->ShortMsg(ProgramChange(kPiano));
  const TSound sound = ConcertA(*synth, 1.0);

  // 3 Hz is about an eighth of a semitone; the neighbouring notes lie at 415.3 and 466.2 Hz.
  EXPECT_NEAR(PitchHz(sound), 440.0, 3.0);
  // Same note, velocity and length as above, so the ratio of the peaks reflects the gain. A
  // reference peak of 0.1 would require more than 0.25 here, and a reference of 0 would make the
  // comparison meaningless.
  const float quiet = PeakAtDefaultGain();
  ASSERT_GT(quiet, 0.0f) << "the reference synth made no sound";
  EXPECT_GT(Peak(sound), 2.5f * quiet) << "no louder than FluidSynth's default gain";
  EXPECT_LT(Peak(sound), 1.0f) << "a single note clips";
}

// Message is sent while concert A sounds on channel 0; Stops says whether that note must then end.
struct TStopCase {
  const char* Name;
  std::uint32_t Message;
  bool Stops;
};

// GoogleTest finds this overload by argument type and prints the row's name in place of its raw
// bytes.
void PrintTo(const TStopCase& row, std::ostream* out) { *out << row.Name; }

class FluidSynthStop : public testing::TestWithParam<TStopCase> {};

TEST_P(FluidSynthStop, SilencesOnlyItsOwnNote) {
  auto held = LoadedSynth();
  auto stopped = LoadedSynth();
  // Rendered in the same two pieces as the stopped sound below, so that the message at 0.5 s is
  // the only difference between them.
  const TSound heldSound = [&] {
    TSound sound = ConcertA(*held, 0.5);
    const TSound rest = Render(*held, 1.0);
    sound.insert(sound.end(), rest.begin(), rest.end());
    return sound;
  }();
  const TSound stoppedSound = [&] {
    TSound sound = ConcertA(*stopped, 0.5);
    stopped->ShortMsg(GetParam().Message);
    const TSound rest = Render(*stopped, 1.0);
    sound.insert(sound.end(), rest.begin(), rest.end());
    return sound;
  }();

  // The window opens 0.75 s after the message, leaving time for the release. Measuring the held
  // note over the same stretch cancels the natural decay that both share.
  const double heldLevel = Rms(heldSound, 1.25, 1.5);
  const double stoppedLevel = Rms(stoppedSound, 1.25, 1.5);
  // With a silent held note the NEAR check below would pass on two zeros.
  ASSERT_GT(heldLevel, 0.0);
  // A stopped note must be at least 20 dB below the held one; an unrelated message may change the
  // level by no more than one percent.
  if (GetParam().Stops) {
    EXPECT_LT(stoppedLevel, 0.1 * heldLevel);
  } else {
    EXPECT_NEAR(stoppedLevel, heldLevel, 0.01 * heldLevel);
  }
}

INSTANTIATE_TEST_SUITE_P(Messages, FluidSynthStop,
                         testing::Values(TStopCase{"NoteOff", NoteOff(kConcertA), true},
                                         TStopCase{"NoteOnWithVelocityZero", NoteOn(kConcertA, 0), true},
                                         TStopCase{"NoteOffOfAnotherNote", NoteOff(kConcertA + 1), false},
                                         TStopCase{"NoteOffOnAnotherChannel", NoteOff(kConcertA, 1), false}),
                         [](const testing::TestParamInfo<TStopCase>& row) { return row.param.Name; });

// At start-up the instrument is chosen before a large font can have loaded;
// it must still be the one that sounds.
TEST(FluidSynthOutput, ProgramChangeSentBeforeTheFontLoadedTakesEffect) {
  std::promise<void> release;
  // A shared_future because the hook is stored in a std::function, which needs a copyable
  // callable; a plain future can only be moved.
  std::shared_future<void> gate = release.get_future().share();
  TFluidSynthOutput early(std::string(), Offline([gate] { gate.wait(); }));
  // Only noted here and asserted after the release: a failing ASSERT would leave the test with the
  // loader still held at the gate.
  const bool opened = early.Open();
  early.ShortMsg(ProgramChange(kOrgan));
  early.ShortMsg(ProgramChange(kFlute));  // the last choice counts
  release.set_value();
  ASSERT_TRUE(opened);
  ASSERT_TRUE(early.WaitUntilLoaded());
  const TSound earlySound = ConcertA(early, 0.5);

  auto late = LoadedSynth();
  late->ShortMsg(ProgramChange(kFlute));
  const TSound flute = ConcertA(*late, 0.5);
  // Without a program change this gives the default instrument, the contrast that proves the flute
  // was really selected.
  auto piano = LoadedSynth();
  const TSound pianoSound = ConcertA(*piano, 0.5);

  EXPECT_LT(MaxDifference(earlySound, flute), 1e-4f) << "does not sound like the flute";
  EXPECT_GT(MaxDifference(flute, pianoSound), 0.5f * Peak(pianoSound))
      << "flute and piano too alike for this test to tell them apart";
}

TEST(FluidSynthOutput, MissingSoundFontGivesASilentWorkingOutput) {
  // The capture spans loading, playing and both Close calls, so a message from any of these fails
  // the test.
  testing::internal::CaptureStderr();
  TFluidSynthOutput synth("/nonexistent/velmora-test.sf2", Offline());
  // Opening succeeds even without a font; the failure shows only in WaitUntilLoaded.
  EXPECT_TRUE(synth.Open());
  EXPECT_FALSE(synth.WaitUntilLoaded());
  synth.ShortMsg(ProgramChange(kFlute));
  const TSound sound = ConcertA(synth, 0.2);
  synth.Close();
  synth.Close();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_LT(Peak(sound), 1e-6f);  // the reverb's anti-denormal noise, nothing more
}

// Where no sound server or sound card exists (as on the build machines)
// every driver fails; the program must not print about it.
TEST(FluidSynthOutput, AudioDriverStartPrintsNothing) {
  testing::internal::CaptureStderr();
  {
    // The inner scope destroys the output before the captured text is read, so whatever shutting
    // down prints is included.
    TFluidSynthOutput synth;
    EXPECT_TRUE(synth.Open());
    EXPECT_TRUE(synth.WaitUntilLoaded());
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(FluidSynthOutput, UnopenedAndReopenedOutputsBehave) {
  TFluidSynthOutput synth(std::string(), Offline());
  synth.ShortMsg(NoteOn(kConcertA));
  synth.Close();
  EXPECT_FALSE(synth.WaitUntilLoaded());
  // Exactly zero, unlike the small tolerance for an open output without a font, because no synth
  // is running to add reverb noise.
  EXPECT_EQ(Peak(Render(synth, 0.1)), 0.0f);

  ASSERT_TRUE(synth.Open());
  // Opening an already open output must succeed as well.
  EXPECT_TRUE(synth.Open());
  ASSERT_TRUE(synth.WaitUntilLoaded());
  synth.Close();
  // Closing also ends the loaded state, so the next Open has to be followed by another wait.
  EXPECT_FALSE(synth.WaitUntilLoaded());
  EXPECT_EQ(Peak(ConcertA(synth, 0.1)), 0.0f);

  ASSERT_TRUE(synth.Open());
  ASSERT_TRUE(synth.WaitUntilLoaded());
  EXPECT_GT(Peak(ConcertA(synth, 0.3)), 0.0f);
}

TEST(FluidSynthOutput, ClosingDoesNotWaitForASoundFontStillLoading) {
  // The load is held back until the test lets it go, or ten seconds pass.
  struct TGate {
    std::promise<void> Entered;
    std::promise<void> Release;
    std::atomic<bool> Finished{false};
  };
  auto gate = std::make_shared<TGate>();
  std::shared_future<void> release = gate->Release.get_future().share();
  TFluidSynthOutput synth(std::string(), Offline([gate, release] {
                            gate->Entered.set_value();
                            release.wait_for(std::chrono::seconds(10));
                            gate->Finished = true;
                          }));
  ASSERT_TRUE(synth.Open());
  gate->Entered.get_future().wait();
  synth.ShortMsg(ProgramChange(kFlute));
  synth.Close();
  const bool closedWhileLoading = !gate->Finished;
  gate->Release.set_value();
  EXPECT_TRUE(closedWhileLoading) << "Close waited for the SoundFont";
  synth.ShortMsg(NoteOn(kConcertA));  // harmless after Close
}

// Only channel 1's instrument is read at load; any other channel gets its
// preset (the drum kit on channel 10) when it is first played.
TEST(FluidSynthOutput, ChannelsPlayedForTheFirstTimeSound) {
  for (int channel : {1, 9, 15}) {
    // A fresh synth for each channel, so none profits from a preset that an earlier one caused to
    // load.
    auto synth = LoadedSynth();
    synth->ShortMsg(NoteOnChannel(channel, channel == 9 ? 38 : kConcertA));
    EXPECT_GT(Peak(Render(*synth, 0.3)), 0.01f) << "channel " << channel + 1;
  }
}

// [MIDI] Channel and Velocity: the keyboard's channel plays in tune, its
// notes as loud as their velocity.
TEST(FluidSynthOutput, PlaysTheKeyboardsChannelAtItsVelocity) {
  constexpr int kChannel = 4;
  const auto play = [](int velocity) {
    TFluidSynthOptions options = Offline();
    options.Channel = kChannel;
    TFluidSynthOutput synth(std::string(), options);
    EXPECT_TRUE(synth.Open());
    EXPECT_TRUE(synth.WaitUntilLoaded());
    synth.ShortMsg(PackShortMsg(kProgramChange | kChannel, kPiano, 0));
    synth.ShortMsg(PackShortMsg(kNoteOn | kChannel, kConcertA, static_cast<std::uint8_t>(velocity)));
    return Render(synth, 1.0);
  };
  const TSound loud = play(127);
  const TSound soft = play(20);
  EXPECT_NEAR(PitchHz(loud), 440.0, 3.0);
  EXPECT_GT(Peak(soft), 0.0f);
  EXPECT_LT(Peak(soft), 0.5f * Peak(loud));
}

struct TBrokenFontCase {
  const char* Name;
  std::string Bytes;
};

void PrintTo(const TBrokenFontCase& row, std::ostream* out) { *out << row.Name; }

class FluidSynthBrokenFont : public testing::TestWithParam<TBrokenFontCase> {};

// Velmora keeps the terminal quiet about an output it cannot use; FluidSynth
// hands such files to a second loader that reports through GLib.
TEST_P(FluidSynthBrokenFont, LoadsNothingAndPrintsNothing) {
  const std::string path =
      testing::TempDir() + "velmora-broken-" + GetParam().Name + "-" + std::to_string(getpid()) + ".sf2";
  {
    std::ofstream file(path, std::ios::binary);
    file << GetParam().Bytes;
  }
  testing::internal::CaptureStderr();
  {
    TFluidSynthOutput synth(path, Offline());
    ASSERT_TRUE(synth.Open());
    EXPECT_FALSE(synth.WaitUntilLoaded());
    synth.ShortMsg(NoteOn(kConcertA));
  }
  const std::string printed = testing::internal::GetCapturedStderr();
  std::remove(path.c_str());
  EXPECT_EQ(printed, "");
}

// Repeatable bytes from 0 to 250, starting 13, 151. The largest product, 4095 * 7919, still fits a
// 32-bit int.
std::string Garbage() {
  std::string bytes;
  for (int i = 0; i < 4096; ++i) bytes.push_back(static_cast<char>((i * 7919 + 13) % 251));
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(Files, FluidSynthBrokenFont,
                         testing::Values(TBrokenFontCase{"Empty", ""}, TBrokenFontCase{"Garbage", Garbage()},
                                         TBrokenFontCase{"TruncatedRiff", std::string("RIFF\x04\0\0\0sfbk", 12)}),
                         [](const testing::TestParamInfo<TBrokenFontCase>& row) { return row.param.Name; });

// The program prepares its output while the window is built and opens it
// from the window: the font must load from the first call and stay.
TEST(FluidSynthOutput, PreparedOutputLoadsAtOnceAndOpeningKeepsIt) {
  TFluidSynthOutput synth(std::string(), Offline());
  synth.Prepare();
  ASSERT_TRUE(synth.WaitUntilLoaded());
  // Sent between Prepare and Open and not repeated: the sound below proves that opening kept the
  // prepared synth along with its playing note.
  synth.ShortMsg(NoteOn(kConcertA));
  EXPECT_TRUE(synth.Open());
  EXPECT_GT(Peak(Render(synth, 0.3)), 0.0f);
}

}  // namespace
}  // namespace velmora::midi::test
