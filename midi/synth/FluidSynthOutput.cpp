#include "midi/synth/FluidSynthOutput.h"

#include <fluidsynth.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

#include "midi/QuietLogs.h"
#include "midi/ShortMessage.h"
#include "midi/synth/AudioStart.h"
#include "midi/synth/FontFile.h"
#include "midi/synth/LoaderHeap.h"
#include "midi/synth/SynthState.h"

namespace velmora::midi {

namespace {

// The default gain of 0.2 leaves the GM piano of TimGM6mb at about -29 dBFS
// peak. 0.6 brings it to about -19 dBFS while only 5 of the 128 presets clip
// on a four-note chord at full velocity (at 0.8 it is 18).
constexpr double kGain = 0.6;
// For FluidSynth's own ALSA driver, the fallback where no sound server runs:
// three periods of 128 frames at 48 kHz, 8 ms of buffering.
constexpr int kPeriodSize = 128;
constexpr int kPeriods = 3;
// Voices: a one-octave keyboard holds at most twelve notes of a few layers
// each, with their tails. Half of FluidSynth's default, which makes the
// synthesizer about a quarter quicker to create (10-12 ms instead of 15).
constexpr int kPolyphony = 128;

void MarkLoadFailed(TSynthState& state) {
  {
    std::lock_guard lock(state.Mutex);
    state.LoadDone = true;
  }
  state.Changed.notify_all();
}

// Synthesizer, stream and font; false when there is nothing to play with.
bool Load(const std::shared_ptr<TSynthState>& shared) {
  TSynthState& state = *shared;
  // Creating the synthesizer and parsing a large font allocate thousands of
  // blocks: in huge pages they cost this thread far fewer page faults.
  UseHugePagesForThreadHeap();
  // Even creating the synthesizer takes tens of milliseconds: none of it
  // happens on the caller's thread.
  fluid_settings_t* settings = new_fluid_settings();
  fluid_synth_t* synth = nullptr;
  if (settings != nullptr) {
    fluid_settings_setnum(settings, "synth.sample-rate", TFluidSynthOutput::SampleRate);
    fluid_settings_setnum(settings, "synth.gain", kGain);
    // ShortMsg, this thread and the audio thread all reach the synth.
    fluid_settings_setint(settings, "synth.threadsafe-api", 1);
    fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
    // Pinning samples splits the heap's huge pages into small ones again: it
    // made reading an instrument almost four times slower (the piano of
    // FluidR3_GM: 16 ms instead of 4.3). An ordinary user's limit on pinned
    // memory (8 MiB) covers only part of a large font anyway.
    fluid_settings_setint(settings, "synth.lock-memory", 0);
    fluid_settings_setint(settings, "synth.midi-channels", kSynthChannels);
    fluid_settings_setint(settings, "synth.polyphony", kPolyphony);
    fluid_settings_setint(settings, "audio.period-size", kPeriodSize);
    fluid_settings_setint(settings, "audio.periods", kPeriods);
    synth = new_fluid_synth(settings);
  }
  if (synth != nullptr) ReadFontsThroughFontFile(synth, settings);
  {
    std::lock_guard lock(state.Mutex);
    state.Settings = settings;
    state.Synth = synth;
  }
  if (synth == nullptr) {
    MarkLoadFailed(state);
    return false;
  }
  // The server connection comes up beside the font, on a thread of its
  // own: each takes milliseconds of waiting or reading. The stream stays
  // paused until the first note.
  std::jthread audio;
  if (state.Options.StartAudioDriver) {
    try {
      audio = std::jthread([shared] { StartAudio(shared); });
    } catch (const std::system_error&) {
      StartAudio(shared);
    }
  }
  if (state.Options.BeforeFontLoad) {
    state.Options.BeforeFontLoad();
  }
  // No preset yet: each channel reads its samples when first played, and
  // the keyboard's channel's instrument right away.
  const bool loaded = fluid_synth_sfload(synth, state.SoundFont.c_str(), 0) != FLUID_FAILED;
  if (audio.joinable()) audio.join();
  if (!loaded) {
    MarkLoadFailed(state);
    return false;
  }
  state.ReplayWhatCameBeforeTheFont();
  return true;
}

// The loader thread: the load, then the queue until the output closes.
void Run(const std::shared_ptr<TSynthState>& shared) {
  if (!Load(shared)) return;
  std::unique_lock lock(shared->Mutex);
  shared->Queue.Serve(lock, *shared);
}

}  // namespace

TFluidSynthOutput::TFluidSynthOutput(std::string soundFont, TFluidSynthOptions options)
    : soundFont_(soundFont.empty() ? std::string(kDefaultSoundFont) : std::move(soundFont)),
      options_(std::move(options)) {}

TFluidSynthOutput::~TFluidSynthOutput() { Close(); }

bool TFluidSynthOutput::Open() {
  if (state_) {
    return true;
  }
  QuietFluidSynth();
  state_ = std::make_shared<TSynthState>(soundFont_, options_);
  try {
    loader_ = std::thread([state = state_] { Run(state); });
  } catch (const std::system_error&) {
    // No thread to spare: a slow start beats a silent one, and with no
    // thread to serve a queue every message goes straight to the
    // synthesizer.
    state_->Direct = true;
    Load(state_);
  }
  return true;
}

void TFluidSynthOutput::ShortMsg(std::uint32_t packed) {
  if (!state_) {
    return;
  }
  const TShortMsg message(packed);
  if (!message.IsChannelMessage()) {
    return;
  }
  TSynthState& state = *state_;
  bool wake = false;
  {
    std::unique_lock lock(state.Mutex);
    state.Held.Track(message);
    if (!state.FontLoaded) {
      // Nothing can sound yet; the instrument choice and the notes held
      // when the font arrives are what survives.
      if (message.IsProgramChange()) {
        state.PendingPrograms[static_cast<std::size_t>(message.Channel())] = message.Value1();
      }
      return;
    }
    if (!state.Direct && state.Queue.MustQueue(state.MayRead(message))) {
      state.Queue.Push(packed);
    } else {
      // Only without a thread may this read samples: otherwise MayRead sent
      // it to the queue.
      state.SendAndTrack(lock, message, false);
      // New neighbours to keep loaded, once messages pause.
      if (message.IsProgramChange()) state.Queue.Touch();
    }
    // Every note wakes the stream, also one the gate thinks is playing: a
    // sound server that went away took the stream with it.
    wake = message.IsNoteOn();
    if (wake) state.Gate.Wake();
  }
  if (wake && state.Sink) {
    state.Sink->Wake();
  }
}

void TFluidSynthOutput::Close() {
  if (!state_) {
    return;
  }
  bool reading = false;
  {
    std::lock_guard lock(state_->Mutex);
    state_->Closing = true;
    reading = !state_->LoadDone || state_->Queue.Busy();
  }
  state_->Changed.notify_all();
  // A font or samples still being read are left to finish on their own; the
  // thread frees everything when it is done. Otherwise the thread ends at
  // once.
  if (loader_.joinable()) {
    if (reading) {
      loader_.detach();
    } else {
      loader_.join();
    }
  }
  state_.reset();
}

bool TFluidSynthOutput::WaitUntilLoaded() {
  if (!state_) {
    return false;
  }
  std::unique_lock lock(state_->Mutex);
  state_->Changed.wait(lock, [this] { return state_->LoadDone; });
  return state_->FontLoaded;
}

void TFluidSynthOutput::Render(float* left, float* right, int frames) {
  if (frames <= 0) {
    return;
  }
  if (!state_ || options_.StartAudioDriver || state_->Synth == nullptr) {
    std::fill_n(left, frames, 0.0f);
    std::fill_n(right, frames, 0.0f);
    return;
  }
  {
    std::unique_lock lock(state_->Mutex);
    state_->Changed.wait(lock, [this] { return !state_->FontLoaded || state_->Queue.Idle(); });
  }
  fluid_synth_write_float(state_->Synth, frames, left, 0, 1, right, 0, 1);
}

}  // namespace velmora::midi
