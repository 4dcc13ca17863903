#include "midi/synth/FluidSynthOutput.h"

#include <fluidsynth.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#if defined(__linux__)
#include <dlfcn.h>
#endif

namespace velmora::midi {

namespace {

// The default gain of 0.2 leaves the GM piano of TimGM6mb at about -29 dBFS
// peak. 0.6 brings it to about -19 dBFS while only 5 of the 128 presets clip
// on a four-note chord at full velocity (at 0.8 it is 18).
constexpr double kGain = 0.6;
// Three periods of 128 frames at 48 kHz: 8 ms of buffering (FluidSynth's
// default is 16 x 64 frames at 44.1 kHz, 23 ms).
constexpr int kPeriodSize = 128;
constexpr int kPeriods = 3;
constexpr int kChannels = 16;
constexpr int kNoProgram = -1;

void DropMessage(int, const char*, void*) {}

// A missing SoundFont or sound server is an expected state, not an error the
// user should see in a terminal: keep only FluidSynth's panics.
void QuietFluidSynthLog() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int level : {FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG}) {
      fluid_set_log_function(level, DropMessage, nullptr);
    }
  });
}

#if defined(__linux__)
void DropAlsaMessage(const char*, int, const char*, int, const char*, ...) {}
#endif

// Without a sound card alsa-lib prints a screenful of configuration errors
// straight to stderr. libasound is already in the process through
// FluidSynth, so its handler is looked up rather than linked.
void QuietAlsaLib() {
#if defined(__linux__)
  using THandler = void (*)(const char*, int, const char*, int, const char*, ...);
  using TSetHandler = int (*)(THandler);
  static std::once_flag once;
  std::call_once(once, [] {
    if (void* symbol = dlsym(RTLD_DEFAULT, "snd_lib_error_set_handler")) {
      reinterpret_cast<TSetHandler>(symbol)(DropAlsaMessage);
    }
  });
#endif
}

}  // namespace

// Shared by the output and its loader thread: whichever lets go last frees
// it, so a load that never ends (a font on a dead network mount) cannot hold
// up closing.
struct TFluidSynthOutput::TState {
  TState(std::string soundFont, TFluidSynthOptions options)
      : SoundFont(std::move(soundFont)), Options(std::move(options)) {
    PendingPrograms.fill(kNoProgram);
  }
  ~TState() {
    // The driver's thread renders from the synth: it goes first.
    if (Driver != nullptr) delete_fluid_audio_driver(Driver);
    if (Synth != nullptr) delete_fluid_synth(Synth);
    if (Settings != nullptr) delete_fluid_settings(Settings);
  }
  TState(const TState&) = delete;
  TState& operator=(const TState&) = delete;

  const std::string SoundFont;
  const TFluidSynthOptions Options;

  // Written by the loader thread before LoadDone, under Mutex.
  fluid_settings_t* Settings = nullptr;
  fluid_synth_t* Synth = nullptr;
  fluid_audio_driver_t* Driver = nullptr;

  // Guards the hand-over from "no font yet" to "font loaded": a program change
  // either lands in PendingPrograms before the loader applies them, or goes
  // to the synthesizer after. Never held while the font is read, so a send
  // does not wait for the load (fluid_synth_sfload holds the synthesizer's
  // own lock for the whole read).
  std::mutex Mutex;
  std::condition_variable LoadFinished;
  bool LoadDone = false;
  bool FontLoaded = false;
  bool Closing = false;
  std::array<int, kChannels> PendingPrograms{};
};

namespace {

void MarkLoadDone(TFluidSynthOutput::TState& state, bool fontLoaded) {
  {
    std::lock_guard lock(state.Mutex);
    if (fontLoaded) {
      for (int channel = 0; channel < kChannels; ++channel) {
        const int program = state.PendingPrograms[static_cast<std::size_t>(channel)];
        if (program != kNoProgram) fluid_synth_program_change(state.Synth, channel, program);
      }
    }
    state.FontLoaded = fontLoaded;
    state.LoadDone = true;
  }
  state.LoadFinished.notify_all();
}

}  // namespace

TFluidSynthOutput::TFluidSynthOutput(std::string soundFont, TFluidSynthOptions options)
    : SoundFont(soundFont.empty() ? std::string(DefaultSoundFont) : std::move(soundFont)),
      Options(std::move(options)) {}

TFluidSynthOutput::~TFluidSynthOutput() { Close(); }

bool TFluidSynthOutput::Open() {
  if (State) {
    return true;
  }
  QuietFluidSynthLog();
  State = std::make_shared<TState>(SoundFont, Options);
  try {
    Loader = std::thread([state = State] { CreateSynthAndLoad(*state); });
  } catch (const std::system_error&) {
    // No thread to spare: a slow start beats a silent one.
    CreateSynthAndLoad(*State);
  }
  return true;
}

void TFluidSynthOutput::CreateSynthAndLoad(TState& state) {
  // Even creating the synthesizer takes tens of milliseconds: none of it
  // happens on the caller's thread.
  fluid_settings_t* settings = new_fluid_settings();
  fluid_synth_t* synth = nullptr;
  if (settings != nullptr) {
    fluid_settings_setnum(settings, "synth.sample-rate", SampleRate);
    fluid_settings_setnum(settings, "synth.gain", kGain);
    // ShortMsg, this thread and the audio thread all reach the synth.
    fluid_settings_setint(settings, "synth.threadsafe-api", 1);
    fluid_settings_setint(settings, "audio.period-size", kPeriodSize);
    fluid_settings_setint(settings, "audio.periods", kPeriods);
    synth = new_fluid_synth(settings);
  }
  {
    std::lock_guard lock(state.Mutex);
    state.Settings = settings;
    state.Synth = synth;
  }
  if (synth == nullptr) {
    MarkLoadDone(state, false);
    return;
  }

  if (state.Options.BeforeFontLoad) {
    state.Options.BeforeFontLoad();
  }
  // reset_presets gives every channel its preset from the new font (program
  // 0, drums on channel 10); the programs asked for meanwhile follow.
  const bool loaded = fluid_synth_sfload(synth, state.SoundFont.c_str(), 1) != FLUID_FAILED;
  MarkLoadDone(state, loaded);
  if (!loaded || !state.Options.StartAudioDriver) {
    return;
  }
  // PulseAudio also reaches PipeWire. JACK is never tried: it would start a
  // server of its own.
  for (const char* driver : {"pulseaudio", "alsa"}) {
    if (std::strcmp(driver, "alsa") == 0) {
      QuietAlsaLib();
    }
    {
      std::lock_guard lock(state.Mutex);
      if (state.Closing) return;
    }
    // Not under the lock: sends must not wait for the sound server.
    fluid_settings_setstr(settings, "audio.driver", driver);
    if (fluid_audio_driver_t* created = new_fluid_audio_driver(settings, synth)) {
      std::lock_guard lock(state.Mutex);
      state.Driver = created;
      return;
    }
  }
}

void TFluidSynthOutput::ShortMsg(std::uint32_t message) {
  if (!State) {
    return;
  }
  const std::uint32_t status = message & 0xFFu;
  if (status < 0x80u || status >= 0xF0u) {
    return;
  }
  const int channel = static_cast<int>(status & 0x0Fu);
  const int data1 = static_cast<int>((message >> 8) & 0x7Fu);
  const int data2 = static_cast<int>((message >> 16) & 0x7Fu);
  std::lock_guard lock(State->Mutex);
  fluid_synth_t* synth = State->Synth;
  if (!State->FontLoaded) {
    // Nothing can sound yet; only the instrument choice must survive.
    if ((status & 0xF0u) == 0xC0u) {
      State->PendingPrograms[static_cast<std::size_t>(channel)] = data1;
    }
    return;
  }
  switch (status & 0xF0u) {
    case 0x90u:
      if (data2 == 0) {
        fluid_synth_noteoff(synth, channel, data1);
      } else {
        fluid_synth_noteon(synth, channel, data1, data2);
      }
      break;
    case 0x80u:
      fluid_synth_noteoff(synth, channel, data1);
      break;
    case 0xC0u:
      fluid_synth_program_change(synth, channel, data1);
      break;
    case 0xB0u:
      fluid_synth_cc(synth, channel, data1, data2);
      break;
    case 0xE0u:
      fluid_synth_pitch_bend(synth, channel, data1 | (data2 << 7));
      break;
    default:
      break;
  }
}

void TFluidSynthOutput::Close() {
  if (!State) {
    return;
  }
  bool loading = false;
  {
    std::lock_guard lock(State->Mutex);
    State->Closing = true;
    loading = !State->LoadDone;
  }
  // A font still loading is left to finish on its own; the thread frees
  // everything when it is done. Otherwise only the audio driver may be coming
  // up, which is quick.
  if (Loader.joinable()) {
    if (loading) {
      Loader.detach();
    } else {
      Loader.join();
    }
  }
  State.reset();
}

bool TFluidSynthOutput::WaitUntilLoaded() {
  if (!State) {
    return false;
  }
  std::unique_lock lock(State->Mutex);
  State->LoadFinished.wait(lock, [this] { return State->LoadDone; });
  return State->FontLoaded;
}

void TFluidSynthOutput::Render(float* left, float* right, int frames) {
  if (frames <= 0) {
    return;
  }
  if (!State || Options.StartAudioDriver || State->Synth == nullptr) {
    std::fill_n(left, frames, 0.0f);
    std::fill_n(right, frames, 0.0f);
    return;
  }
  fluid_synth_write_float(State->Synth, frames, left, 0, 1, right, 0, 1);
}

}  // namespace velmora::midi
