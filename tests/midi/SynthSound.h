/*
 * Lets tests judge the synthesizer by its sound without an audio device. A synth is opened with
 * the driver off, messages are sent to it, and rendering pulls samples directly into buffers, of
 * which the left channel is kept. The measures then reduce those samples to single numbers that a
 * test can compare. The font has to be loaded before a note is sent, which is why the helper that
 * makes a synth waits for it.
 */
#pragma once
// What the synthesizer's tests share: the messages they send, offline
// rendering, and measures of the sound (level, pitch, difference).

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "midi/ShortMessage.h"
#include "midi/synth/FluidSynthOutput.h"

namespace velmora::midi::test {

inline constexpr int kRate = TFluidSynthOutput::kSampleRate;
inline constexpr int kConcertA = 69;
inline constexpr int kPiano = 0;
// Programs count from 0 as they do on the wire, so General MIDI's flute, number 74 in lists that
// start at 1, is 73.
inline constexpr int kFlute = 73;
inline constexpr int kOrgan = 19;

constexpr std::uint32_t NoteOn(int note, int velocity = 0x7F) {
  return PackShortMsg(kNoteOn, static_cast<std::uint8_t>(note), static_cast<std::uint8_t>(velocity));
}
// The channel is merged into the status byte's low four bits and must be 0 to 15; 16 would turn
// 0x80 into 0x90, a note-on.
constexpr std::uint32_t NoteOff(int note, int channel = 0) {
  return PackShortMsg(static_cast<std::uint8_t>(kNoteOff | channel), static_cast<std::uint8_t>(note), 0x7F);
}
constexpr std::uint32_t ProgramChange(int program) {
  return PackShortMsg(kProgramChange, static_cast<std::uint8_t>(program), 0);
}
constexpr std::uint32_t NoteOnChannel(int channel, int note) {
  return PackShortMsg(static_cast<std::uint8_t>(kNoteOn | channel), static_cast<std::uint8_t>(note), 0x7F);
}

using TSound = std::vector<float>;

inline TSound Render(TFluidSynthOutput& synth, double seconds) {
  // A fraction of a frame is cut off.
  const auto frames = static_cast<std::size_t>(seconds * kRate);
  TSound left(frames);
  TSound right(frames);
  synth.Render(left.data(), right.data(), static_cast<int>(frames));
  return left;
}

inline float Peak(const TSound& sound) {
  float peak = 0.0f;
  for (float sample : sound) {
    peak = std::max(peak, std::fabs(sample));
  }
  return peak;
}

// The span must not be empty, or the division is 0 / 0, and the sound must reach toSeconds, since
// the index is not checked.
inline double Rms(const TSound& sound, double fromSeconds, double toSeconds) {
  const auto from = static_cast<std::size_t>(fromSeconds * kRate);
  const auto to = static_cast<std::size_t>(toSeconds * kRate);
  double sum = 0.0;
  for (std::size_t i = from; i < to; ++i) {
    sum += static_cast<double>(sound[i]) * sound[i];
  }
  return std::sqrt(sum / static_cast<double>(to - from));
}

inline float MaxDifference(const TSound& a, const TSound& b) {
  float most = 0.0f;
  // Only the length both sounds share is compared; a longer tail does not count as a difference.
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    most = std::max(most, std::fabs(a[i] - b[i]));
  }
  return most;
}

// Fundamental frequency by autocorrelation over 0.1 s starting at 0.2 s
// (past the attack), searching 100 Hz to 2 kHz; a parabola through the best
// lag and its neighbours gives the fraction of a sample.
inline double PitchHz(const TSound& sound) {
  // The sums read a little past 0.31 s: 0.2 s of start, 0.1 s of window and up to 0.01 s of lag,
  // so the sound must be longer than that.
  const std::size_t start = kRate / 5;
  const std::size_t length = kRate / 10;
  const int minLag = kRate / 2000;
  const int maxLag = kRate / 100;
  // Room for one lag beyond maxLag; the loop also starts one below minLag, so that the best lag
  // has a neighbour on both sides.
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
    // Strictly greater, so among equal peaks the shortest lag, and thus the highest pitch, wins.
    if (correlation[static_cast<std::size_t>(lag)] > correlation[static_cast<std::size_t>(best)]) {
      best = lag;
    }
  }
  const double before = correlation[static_cast<std::size_t>(best - 1)];
  const double at = correlation[static_cast<std::size_t>(best)];
  const double after = correlation[static_cast<std::size_t>(best + 1)];
  // The offset leans towards the larger neighbour: 8, 10, 9 give 0.5 * (8 - 9) / (8 - 20 + 9),
  // about 0.17 of a sample. Silence gives 0 / 0, so the result is not a number.
  const double offset = 0.5 * (before - after) / (before - 2.0 * at + after);
  return kRate / (best + offset);
}

// The same note from a bare FluidSynth with its default settings (gain 0.2).
inline float PeakAtDefaultGain() {
  fluid_settings_t* settings = new_fluid_settings();
  fluid_settings_setnum(settings, "synth.sample-rate", kRate);
  fluid_synth_t* synth = new_fluid_synth(settings);
  TSound left(kRate);
  TSound right(kRate);
  // If the font cannot be loaded, the buffers stay zero and the peak returned is 0.
  if (fluid_synth_sfload(synth, TFluidSynthOutput::kDefaultSoundFont, 1) != FLUID_FAILED) {
    fluid_synth_noteon(synth, 0, kConcertA, 0x7F);
    fluid_synth_write_float(synth, kRate, left.data(), 0, 1, right.data(), 0, 1);
  }
  // The synth uses the settings, so it has to be deleted before them.
  delete_fluid_synth(synth);
  delete_fluid_settings(settings);
  return Peak(left);
}

inline TFluidSynthOptions Offline(std::function<void()> beforeFontLoad = {}) {
  TFluidSynthOptions options;
  options.StartAudioDriver = false;
  options.BeforeFontLoad = std::move(beforeFontLoad);
  return options;
}

// An opened output without audio driver whose default font has loaded.
inline std::unique_ptr<TFluidSynthOutput> LoadedSynth() {
  auto synth = std::make_unique<TFluidSynthOutput>(std::string(), Offline());
  // A failed expectation marks the test as failed but does not stop it, so the synth is returned
  // either way.
  EXPECT_TRUE(synth->Open());
  EXPECT_TRUE(synth->WaitUntilLoaded());
  return synth;
}

inline TSound ConcertA(TFluidSynthOutput& synth, double seconds) {
  // No note-off follows, so the key is still held when the rendering ends.
  synth.ShortMsg(NoteOn(kConcertA));
  return Render(synth, seconds);
}

}  // namespace velmora::midi::test
