#include "midi/synth/AudioStart.h"

#include <algorithm>
#include <cmath>

#include "midi/QuietLogs.h"
#include "midi/synth/SynthState.h"
#include "midi/synth/sinks/SystemSink.h"

namespace velmora::midi {

namespace {

// Below one step of 16-bit audio: nothing anyone can hear.
constexpr float kAudible = 1.0f / 32768.0f;

// FluidSynth 2.3 still honours a rate change after creation; it only means
// to drop the call for a setting read at creation.
void SetSynthRate(TSynthState& state, int rate) {
  if (rate <= 0 || rate == state.SynthRate.exchange(rate)) return;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  fluid_synth_set_sample_rate(state.Synth, static_cast<float>(rate));
#pragma GCC diagnostic pop
}

// Renders into the stream's buffer; true when the stream may pause. A JACK
// server that restarted may run at another rate than the last.
bool RenderForSink(TSynthState& state, float* interleaved, int frames, int rate) {
  // A new rate silences every voice: told with no frames, it comes before
  // the next note.
  SetSynthRate(state, rate);
  if (frames == 0) return false;
  fluid_synth_write_float(state.Synth, frames, interleaved, 0, 2, interleaved, 1, 2);
  float peak = 0.0f;
  for (int i = 0; i < 2 * frames; ++i) peak = std::max(peak, std::fabs(interleaved[i]));
  return state.Gate.Rendered(frames, !state.Held.Any() && peak < kAudible);
}

}  // namespace

void StartAudio(const std::shared_ptr<TSynthState>& shared) {
  TSynthState& state = *shared;
  std::unique_ptr<TAudioSink> sink =
      state.Options.CreateSink ? state.Options.CreateSink() : CreateSystemSink(state.Options.Latency);
  // The stream lives inside the state and is destroyed first: the raw
  // pointer outlives every call.
  if (sink && sink->Start(TFluidSynthOutput::kSampleRate, [raw = &state](float* interleaved, int frames, int rate) {
        return RenderForSink(*raw, interleaved, frames, rate);
      })) {
    // A JACK server plays at its own rate. Nothing renders before the first
    // note, so the change comes before any frame.
    SetSynthRate(state, sink->SampleRate());
    std::lock_guard lock(state.Mutex);
    state.Sink = std::move(sink);
    return;
  }
  sink.reset();
  // No sound server: FluidSynth's ALSA driver, which renders all the time.
  QuietAlsa();
  {
    std::lock_guard lock(state.Mutex);
    if (state.Closing) return;
  }
  fluid_settings_setstr(state.Settings, "audio.driver", "alsa");
  if (fluid_audio_driver_t* created = new_fluid_audio_driver(state.Settings, state.Synth)) {
    std::lock_guard lock(state.Mutex);
    state.Driver = created;
  }
}

}  // namespace velmora::midi
