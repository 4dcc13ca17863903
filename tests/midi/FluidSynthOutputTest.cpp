#include "midi/synth/FluidSynthOutput.h"

#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

namespace velmora::midi {
namespace {

constexpr int kRate = TFluidSynthOutput::SampleRate;
constexpr int kConcertA = 69;
constexpr int kPiano = 0;
constexpr int kFlute = 73;
constexpr int kOrgan = 19;

constexpr std::uint32_t NoteOn(int note, int velocity = 0x7F) {
  return 0x90u | static_cast<std::uint32_t>(note) << 8 | static_cast<std::uint32_t>(velocity) << 16;
}
constexpr std::uint32_t NoteOff(int note, int channel = 0) {
  return 0x80u | static_cast<std::uint32_t>(channel) | static_cast<std::uint32_t>(note) << 8 |
         0x7Fu << 16;
}
constexpr std::uint32_t ProgramChange(int program) {
  return 0xC0u | static_cast<std::uint32_t>(program) << 8;
}
constexpr std::uint32_t NoteOnChannel(int channel, int note) {
  return 0x90u | static_cast<std::uint32_t>(channel) | static_cast<std::uint32_t>(note) << 8 | 0x7Fu << 16;
}

using TSound = std::vector<float>;

TSound Render(TFluidSynthOutput& synth, double seconds) {
  const auto frames = static_cast<std::size_t>(seconds * kRate);
  TSound left(frames);
  TSound right(frames);
  synth.Render(left.data(), right.data(), static_cast<int>(frames));
  return left;
}

float Peak(const TSound& sound) {
  float peak = 0.0f;
  for (float sample : sound) {
    peak = std::max(peak, std::fabs(sample));
  }
  return peak;
}

double Rms(const TSound& sound, double fromSeconds, double toSeconds) {
  const auto from = static_cast<std::size_t>(fromSeconds * kRate);
  const auto to = static_cast<std::size_t>(toSeconds * kRate);
  double sum = 0.0;
  for (std::size_t i = from; i < to; ++i) {
    sum += static_cast<double>(sound[i]) * sound[i];
  }
  return std::sqrt(sum / static_cast<double>(to - from));
}

float MaxDifference(const TSound& a, const TSound& b) {
  float most = 0.0f;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    most = std::max(most, std::fabs(a[i] - b[i]));
  }
  return most;
}

// Fundamental frequency by autocorrelation over 0.1 s starting at 0.2 s
// (past the attack), searching 100 Hz to 2 kHz; a parabola through the best
// lag and its neighbours gives the fraction of a sample.
double PitchHz(const TSound& sound) {
  const std::size_t start = kRate / 5;
  const std::size_t length = kRate / 10;
  const int minLag = kRate / 2000;
  const int maxLag = kRate / 100;
  std::vector<double> correlation(static_cast<std::size_t>(maxLag) + 2, 0.0);
  for (int lag = minLag - 1; lag <= maxLag + 1; ++lag) {
    double sum = 0.0;
    for (std::size_t i = start; i < start + length; ++i) {
      sum += static_cast<double>(sound[i]) * sound[i + static_cast<std::size_t>(lag)];
    }
    correlation[static_cast<std::size_t>(lag)] = sum;
  }
  int best = minLag;
  for (int lag = minLag; lag <= maxLag; ++lag) {
    if (correlation[static_cast<std::size_t>(lag)] > correlation[static_cast<std::size_t>(best)]) {
      best = lag;
    }
  }
  const double before = correlation[static_cast<std::size_t>(best - 1)];
  const double at = correlation[static_cast<std::size_t>(best)];
  const double after = correlation[static_cast<std::size_t>(best + 1)];
  const double offset = 0.5 * (before - after) / (before - 2.0 * at + after);
  return kRate / (best + offset);
}

// The same note from a bare FluidSynth with its default settings (gain 0.2).
float PeakAtDefaultGain() {
  fluid_settings_t* settings = new_fluid_settings();
  fluid_settings_setnum(settings, "synth.sample-rate", kRate);
  fluid_synth_t* synth = new_fluid_synth(settings);
  TSound left(kRate);
  TSound right(kRate);
  if (fluid_synth_sfload(synth, TFluidSynthOutput::DefaultSoundFont, 1) != FLUID_FAILED) {
    fluid_synth_noteon(synth, 0, kConcertA, 0x7F);
    fluid_synth_write_float(synth, kRate, left.data(), 0, 1, right.data(), 0, 1);
  }
  delete_fluid_synth(synth);
  delete_fluid_settings(settings);
  return Peak(left);
}

TFluidSynthOptions Offline(std::function<void()> beforeFontLoad = {}) {
  TFluidSynthOptions options;
  options.StartAudioDriver = false;
  options.BeforeFontLoad = std::move(beforeFontLoad);
  return options;
}

// An opened output without audio driver whose default font has loaded.
std::unique_ptr<TFluidSynthOutput> LoadedSynth() {
  auto synth = std::make_unique<TFluidSynthOutput>(std::string(), Offline());
  EXPECT_TRUE(synth->Open());
  EXPECT_TRUE(synth->WaitUntilLoaded());
  return synth;
}

TSound ConcertA(TFluidSynthOutput& synth, double seconds) {
  synth.ShortMsg(NoteOn(kConcertA));
  return Render(synth, seconds);
}

TEST(FluidSynthOutput, PlaysConcertAInTuneAndClearlyAudible) {
  auto synth = LoadedSynth();
  synth->ShortMsg(ProgramChange(kPiano));
  const TSound sound = ConcertA(*synth, 1.0);

  EXPECT_NEAR(PitchHz(sound), 440.0, 3.0);
  const float quiet = PeakAtDefaultGain();
  ASSERT_GT(quiet, 0.0f) << "the reference synth made no sound";
  EXPECT_GT(Peak(sound), 2.5f * quiet) << "no louder than FluidSynth's default gain";
  EXPECT_LT(Peak(sound), 1.0f) << "a single note clips";
}

struct TStopCase {
  const char* Name;
  std::uint32_t Message;
  bool Stops;
};

void PrintTo(const TStopCase& row, std::ostream* out) { *out << row.Name; }

class FluidSynthStop : public testing::TestWithParam<TStopCase> {};

TEST_P(FluidSynthStop, SilencesOnlyItsOwnNote) {
  auto held = LoadedSynth();
  auto stopped = LoadedSynth();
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

  const double heldLevel = Rms(heldSound, 1.25, 1.5);
  const double stoppedLevel = Rms(stoppedSound, 1.25, 1.5);
  ASSERT_GT(heldLevel, 0.0);
  if (GetParam().Stops) {
    EXPECT_LT(stoppedLevel, 0.1 * heldLevel);
  } else {
    EXPECT_NEAR(stoppedLevel, heldLevel, 0.01 * heldLevel);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Messages, FluidSynthStop,
    testing::Values(TStopCase{"NoteOff", NoteOff(kConcertA), true},
                    TStopCase{"NoteOnWithVelocityZero", NoteOn(kConcertA, 0), true},
                    TStopCase{"NoteOffOfAnotherNote", NoteOff(kConcertA + 1), false},
                    TStopCase{"NoteOffOnAnotherChannel", NoteOff(kConcertA, 1), false}),
    [](const testing::TestParamInfo<TStopCase>& row) { return row.param.Name; });

// At start-up the instrument is chosen before a large font can have loaded;
// it must still be the one that sounds.
TEST(FluidSynthOutput, ProgramChangeSentBeforeTheFontLoadedTakesEffect) {
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  TFluidSynthOutput early(std::string(), Offline([gate] { gate.wait(); }));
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
  auto piano = LoadedSynth();
  const TSound pianoSound = ConcertA(*piano, 0.5);

  EXPECT_LT(MaxDifference(earlySound, flute), 1e-4f) << "does not sound like the flute";
  EXPECT_GT(MaxDifference(flute, pianoSound), 0.5f * Peak(pianoSound))
      << "flute and piano too alike for this test to tell them apart";
}

TEST(FluidSynthOutput, MissingSoundFontGivesASilentWorkingOutput) {
  testing::internal::CaptureStderr();
  TFluidSynthOutput synth("/nonexistent/velmora-test.sf2", Offline());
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
  EXPECT_EQ(Peak(Render(synth, 0.1)), 0.0f);

  ASSERT_TRUE(synth.Open());
  EXPECT_TRUE(synth.Open());
  ASSERT_TRUE(synth.WaitUntilLoaded());
  synth.Close();
  EXPECT_FALSE(synth.WaitUntilLoaded());
  EXPECT_EQ(Peak(ConcertA(synth, 0.1)), 0.0f);

  ASSERT_TRUE(synth.Open());
  ASSERT_TRUE(synth.WaitUntilLoaded());
  EXPECT_GT(Peak(ConcertA(synth, 0.3)), 0.0f);
}

}  // namespace
}  // namespace velmora::midi

namespace velmora::midi {
namespace {

TEST(FluidSynthOutput, ClosingDoesNotWaitForASoundFontStillLoading) {
  // The load is held back until the test lets it go, or ten seconds pass.
  struct TGate {
    std::promise<void> entered;
    std::promise<void> release;
    std::atomic<bool> finished{false};
  };
  auto gate = std::make_shared<TGate>();
  std::shared_future<void> release = gate->release.get_future().share();
  TFluidSynthOutput synth(std::string(), Offline([gate, release] {
                            gate->entered.set_value();
                            release.wait_for(std::chrono::seconds(10));
                            gate->finished = true;
                          }));
  ASSERT_TRUE(synth.Open());
  gate->entered.get_future().wait();
  synth.ShortMsg(ProgramChange(kFlute));
  synth.Close();
  const bool closedWhileLoading = !gate->finished;
  gate->release.set_value();
  EXPECT_TRUE(closedWhileLoading) << "Close waited for the SoundFont";
  synth.ShortMsg(NoteOn(kConcertA));  // harmless after Close
}

}  // namespace
}  // namespace velmora::midi

namespace velmora::midi {
namespace {

// A stream that pulls frames only when the test asks, and counts how often
// it was woken.
struct TFakeStream {
  std::mutex Mutex;
  TAudioSink::TRender Render;
  int Wakes = 0;

  int WakeCount() {
    std::lock_guard lock(Mutex);
    return Wakes;
  }
  struct TPulled {
    TSound Left;
    bool AskedToPause = false;
  };
  // Pulls `frames` frames in blocks of 480 (10 ms), as a server would.
  TPulled Pull(int frames) {
    TPulled pulled;
    std::vector<float> block(2 * 480);
    for (int done = 0; done < frames; done += 480) {
      const bool pause = Render(block.data(), 480);
      pulled.AskedToPause = pulled.AskedToPause || pause;
      for (int i = 0; i < 480; ++i) pulled.Left.push_back(block[static_cast<std::size_t>(2 * i)]);
      if (pause) break;
    }
    return pulled;
  }
};

// rate: the rate the sink plays at, 0 for the one asked for.
class TFakeSink final : public TAudioSink {
 public:
  TFakeSink(std::shared_ptr<TFakeStream> stream, int rate) : Stream(std::move(stream)), Rate(rate) {}
  bool Start(int sampleRate, TRender render) override {
    Stream->Render = std::move(render);
    if (Rate == 0) Rate = sampleRate;
    return true;
  }
  void Wake() override {
    std::lock_guard lock(Stream->Mutex);
    ++Stream->Wakes;
  }
  int SampleRate() const override { return Rate; }

 private:
  std::shared_ptr<TFakeStream> Stream;
  int Rate;
};

TFluidSynthOptions WithFakeStream(const std::shared_ptr<TFakeStream>& stream,
                                  std::function<void()> beforeFontLoad = {}, int rate = 0) {
  TFluidSynthOptions options;
  options.CreateSink = [stream, rate] { return std::make_unique<TFakeSink>(stream, rate); };
  options.BeforeFontLoad = std::move(beforeFontLoad);
  return options;
}

float PeakOf(const TSound& sound, std::size_t from, std::size_t to) {
  float peak = 0.0f;
  for (std::size_t i = from; i < std::min(to, sound.size()); ++i) peak = std::max(peak, std::fabs(sound[i]));
  return peak;
}

// The stream renders only while something can be heard: it pauses once the
// last note has died away, and the next note restarts it with its attack at
// the head of the first block.
TEST(FluidSynthOutput, StreamPausesWhenQuietAndRestartsWithTheNextNote) {
  auto stream = std::make_shared<TFakeStream>();
  TFluidSynthOutput synth(std::string(), WithFakeStream(stream));
  ASSERT_TRUE(synth.Open());
  ASSERT_TRUE(synth.WaitUntilLoaded());
  EXPECT_EQ(stream->WakeCount(), 0) << "the stream started before anything played";

  synth.ShortMsg(NoteOn(kConcertA));
  EXPECT_EQ(stream->WakeCount(), 1);
  const auto held = stream->Pull(2 * kRate);
  EXPECT_FALSE(held.AskedToPause) << "paused while a note was held";
  EXPECT_GT(PeakOf(held.Left, 0, 480), 0.01f) << "the attack is not in the first block";

  synth.ShortMsg(NoteOff(kConcertA));
  const auto tail = stream->Pull(20 * kRate);
  ASSERT_TRUE(tail.AskedToPause) << "still rendering 20 s after the last note";
  ASSERT_GE(tail.Left.size(), static_cast<std::size_t>(TFluidSynthOutput::QuietFramesBeforePause));
  const float lastHeld = PeakOf(held.Left, held.Left.size() - 480, held.Left.size());
  EXPECT_GT(PeakOf(tail.Left, 0, 480), 0.5f * lastHeld) << "the release was cut";
  const std::size_t quietFrom = tail.Left.size() - TFluidSynthOutput::QuietFramesBeforePause;
  EXPECT_LT(PeakOf(tail.Left, quietFrom, tail.Left.size()), 1.0f / 32768.0f)
      << "paused before the tail died away";

  synth.ShortMsg(NoteOn(kConcertA + 2));
  EXPECT_EQ(stream->WakeCount(), 2);
  EXPECT_GT(PeakOf(stream->Pull(480).Left, 0, 480), 0.01f) << "the restarted stream lost the attack";
}

// A sound server that went away takes the stream with it while the
// synthesizer still counts it as playing: every note must still reach the
// sink, which alone knows whether its stream is there.
TEST(FluidSynthOutput, EveryNoteWakesTheStream) {
  auto stream = std::make_shared<TFakeStream>();
  TFluidSynthOutput synth(std::string(), WithFakeStream(stream));
  ASSERT_TRUE(synth.Open());
  ASSERT_TRUE(synth.WaitUntilLoaded());
  synth.ShortMsg(NoteOn(kConcertA));
  stream->Pull(480);
  synth.ShortMsg(NoteOn(kConcertA + 2));
  synth.ShortMsg(NoteOff(kConcertA));
  synth.ShortMsg(ProgramChange(kFlute));
  EXPECT_EQ(stream->WakeCount(), 2) << "note-ons wake the stream; nothing else does";
}

// A sink whose server plays at another rate (a JACK server at 44.1 kHz) gets
// frames rendered at that rate: A stays at 440 Hz there.
TEST(FluidSynthOutput, RendersAtTheSinksRate) {
  constexpr int kSinkRate = 44100;
  auto stream = std::make_shared<TFakeStream>();
  TFluidSynthOutput synth(std::string(), WithFakeStream(stream, {}, kSinkRate));
  ASSERT_TRUE(synth.Open());
  ASSERT_TRUE(synth.WaitUntilLoaded());
  synth.ShortMsg(NoteOn(kConcertA));
  // PitchHz counts kRate frames a second; at the sink's rate A has the
  // period of 440 * kRate / kSinkRate there.
  EXPECT_NEAR(PitchHz(stream->Pull(kRate / 2).Left) * kSinkRate / kRate, 440.0, 3.0);
}

struct THeldCase {
  const char* Name;
  std::vector<std::uint32_t> BeforeTheFont;
  bool Sounds;
};

void PrintTo(const THeldCase& row, std::ostream* out) { *out << row.Name; }

class FluidSynthEarlyNotes : public testing::TestWithParam<THeldCase> {};

// A key held down while the font loads sounds once it is in; a key already
// let go is not played late.
TEST_P(FluidSynthEarlyNotes, StartWhenTheFontArrivesOnlyIfStillHeld) {
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  auto stream = std::make_shared<TFakeStream>();
  TFluidSynthOutput synth(std::string(), WithFakeStream(stream, [gate] { gate.wait(); }));
  ASSERT_TRUE(synth.Open());
  for (std::uint32_t message : GetParam().BeforeTheFont) synth.ShortMsg(message);
  EXPECT_EQ(stream->WakeCount(), 0);
  release.set_value();
  ASSERT_TRUE(synth.WaitUntilLoaded());

  const auto pulled = stream->Pull(kRate / 2);
  if (GetParam().Sounds) {
    EXPECT_EQ(stream->WakeCount(), 1) << "the stream was not started for the held note";
    EXPECT_GT(PeakOf(pulled.Left, 0, 480), 0.01f);
    EXPECT_NEAR(PitchHz(pulled.Left), 440.0, 3.0);
  } else {
    EXPECT_EQ(stream->WakeCount(), 0);
    EXPECT_LT(PeakOf(pulled.Left, 0, pulled.Left.size()), 1e-6f);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Notes, FluidSynthEarlyNotes,
    testing::Values(THeldCase{"Held", {NoteOn(kConcertA)}, true},
                    THeldCase{"HeldAfterAnotherWasReleased", {NoteOn(60), NoteOff(60), NoteOn(kConcertA)}, true},
                    THeldCase{"Released", {NoteOn(kConcertA), NoteOff(kConcertA)}, false},
                    THeldCase{"ReleasedByVelocityZero", {NoteOn(kConcertA), NoteOn(kConcertA, 0)}, false}),
    [](const testing::TestParamInfo<THeldCase>& row) { return row.param.Name; });

// Only channel 1's instrument is read at load; any other channel gets its
// preset (the drum kit on channel 10) when it is first played.
TEST(FluidSynthOutput, ChannelsPlayedForTheFirstTimeSound) {
  for (int channel : {1, 9, 15}) {
    auto synth = LoadedSynth();
    synth->ShortMsg(NoteOnChannel(channel, channel == 9 ? 38 : kConcertA));
    EXPECT_GT(Peak(Render(*synth, 0.3)), 0.01f) << "channel " << channel + 1;
  }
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
  const std::string path = testing::TempDir() + "velmora-broken-" + GetParam().Name + "-" +
                           std::to_string(getpid()) + ".sf2";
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

std::string Garbage() {
  std::string bytes;
  for (int i = 0; i < 4096; ++i) bytes.push_back(static_cast<char>((i * 7919 + 13) % 251));
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Files, FluidSynthBrokenFont,
    testing::Values(TBrokenFontCase{"Empty", ""}, TBrokenFontCase{"Garbage", Garbage()},
                    TBrokenFontCase{"TruncatedRiff", std::string("RIFF\x04\0\0\0sfbk", 12)}),
    [](const testing::TestParamInfo<TBrokenFontCase>& row) { return row.param.Name; });

// The program prepares its output while the window is built and opens it
// from the window: the font must load from the first call and stay.
TEST(FluidSynthOutput, PreparedOutputLoadsAtOnceAndOpeningKeepsIt) {
  TFluidSynthOutput synth(std::string(), Offline());
  synth.Prepare();
  ASSERT_TRUE(synth.WaitUntilLoaded());
  synth.ShortMsg(NoteOn(kConcertA));
  EXPECT_TRUE(synth.Open());
  EXPECT_GT(Peak(Render(synth, 0.3)), 0.0f);
}

}  // namespace
}  // namespace velmora::midi
