// The synthesizer's stream: it renders only while something can be heard,
// and the notes held while the font loads start once it is in.

#include "midi/synth/FluidSynthOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <ostream>
#include <vector>

#include "SynthSound.h"

namespace velmora::midi::test {
namespace {

// A stream that pulls frames only when the test asks, and counts how often
// it was woken. The tests pull once the messages have reached the
// synthesizer (WaitUntilSent), as a woken stream renders after them.
struct TFakeStream {
  std::mutex Mutex;
  TAudioSink::TRender Render;
  int Wakes = 0;
  // The rate the frames are pulled at; a server that restarted may change
  // it.
  int Rate = 0;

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
      const bool pause = Render(block.data(), 480, Rate);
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
  TFakeSink(std::shared_ptr<TFakeStream> stream, int rate) : stream_(std::move(stream)), rate_(rate) {}
  bool Start(int sampleRate, TRender render) override {
    stream_->Render = std::move(render);
    if (rate_ == 0) rate_ = sampleRate;
    stream_->Rate = rate_;
    return true;
  }
  void Wake() override {
    std::lock_guard lock(stream_->Mutex);
    ++stream_->Wakes;
  }
  int SampleRate() const override { return rate_; }

 private:
  std::shared_ptr<TFakeStream> stream_;
  int rate_;
};

TFluidSynthOptions WithFakeStream(const std::shared_ptr<TFakeStream>& stream, std::function<void()> beforeFontLoad = {},
                                  int rate = 0) {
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
  synth.WaitUntilSent();
  EXPECT_EQ(stream->WakeCount(), 1);
  const auto held = stream->Pull(2 * kRate);
  EXPECT_FALSE(held.AskedToPause) << "paused while a note was held";
  EXPECT_GT(PeakOf(held.Left, 0, 480), 0.01f) << "the attack is not in the first block";

  synth.ShortMsg(NoteOff(kConcertA));
  synth.WaitUntilSent();
  const auto tail = stream->Pull(20 * kRate);
  ASSERT_TRUE(tail.AskedToPause) << "still rendering 20 s after the last note";
  ASSERT_GE(tail.Left.size(), static_cast<std::size_t>(TFluidSynthOutput::kQuietFramesBeforePause));
  const float lastHeld = PeakOf(held.Left, held.Left.size() - 480, held.Left.size());
  EXPECT_GT(PeakOf(tail.Left, 0, 480), 0.5f * lastHeld) << "the release was cut";
  const std::size_t quietFrom = tail.Left.size() - TFluidSynthOutput::kQuietFramesBeforePause;
  EXPECT_LT(PeakOf(tail.Left, quietFrom, tail.Left.size()), 1.0f / 32768.0f) << "paused before the tail died away";

  synth.ShortMsg(NoteOn(kConcertA + 2));
  synth.WaitUntilSent();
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
  synth.WaitUntilSent();
  stream->Pull(480);
  synth.ShortMsg(NoteOn(kConcertA + 2));
  synth.ShortMsg(NoteOff(kConcertA));
  synth.ShortMsg(ProgramChange(kFlute));
  synth.WaitUntilSent();
  EXPECT_EQ(stream->WakeCount(), 2) << "note-ons wake the stream; nothing else does";
}

struct TRateCase {
  const char* Name;
  // The sink's rate at start (0: the one asked for), and the rate it pulls
  // at later (a JACK server restarted at another rate).
  int AtStart;
  int Later;
  // The sink tells the new rate with no frames before the note, as one
  // that comes back on a restarted server does.
  bool Told;
};

void PrintTo(const TRateCase& row, std::ostream* out) { *out << row.Name; }

class FluidSynthRate : public testing::TestWithParam<TRateCase> {};

// A sink whose server plays at another rate (a JACK server at 44.1 kHz) gets
// frames rendered at that rate: A stays at 440 Hz there.
TEST_P(FluidSynthRate, RendersAtTheRateTheSinkPlaysAt) {
  auto stream = std::make_shared<TFakeStream>();
  TFluidSynthOutput synth(std::string(), WithFakeStream(stream, {}, GetParam().AtStart));
  ASSERT_TRUE(synth.Open());
  ASSERT_TRUE(synth.WaitUntilLoaded());
  stream->Pull(480);
  stream->Rate = GetParam().Later;
  std::vector<float> none(2);
  if (GetParam().Told) stream->Render(none.data(), 0, GetParam().Later);
  synth.ShortMsg(NoteOn(kConcertA));
  synth.WaitUntilSent();
  // PitchHz counts kRate frames a second; at the sink's rate A has the
  // period of 440 * kRate / rate there.
  EXPECT_NEAR(PitchHz(stream->Pull(kRate / 2).Left) * GetParam().Later / kRate, 440.0, 3.0);
}

INSTANTIATE_TEST_SUITE_P(Rates, FluidSynthRate,
                         testing::Values(TRateCase{"TheOneAskedFor", 0, kRate, false},
                                         TRateCase{"TheServers", 44100, 44100, false},
                                         TRateCase{"ToldByARestartedServer", kRate, 44100, true},
                                         TRateCase{"ToldBackAgain", 44100, kRate, true}),
                         [](const testing::TestParamInfo<TRateCase>& row) { return row.param.Name; });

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

}  // namespace
}  // namespace velmora::midi::test
