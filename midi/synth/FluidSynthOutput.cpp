#include "midi/synth/FluidSynthOutput.h"

#include <fluidsynth.h>
#include <glib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "midi/synth/FontFile.h"
#include "midi/synth/IdleGate.h"
#include "midi/synth/LoaderHeap.h"

#if defined(__linux__)
#include <dlfcn.h>
#endif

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
// The channels messages reach, and behind them hidden ones whose only job is
// to keep the samples of channel 1's neighbouring instruments loaded.
constexpr int kChannels = 16;
constexpr int kKeeperChannels[] = {16, 17, 18};
constexpr int kSynthChannels = 32;
constexpr int kDrumChannel = 9;
constexpr int kPrograms = 128;
constexpr int kNoProgram = -1;
// Below one step of 16-bit audio: nothing anyone can hear.
constexpr float kAudible = 1.0f / 32768.0f;
// Neighbours are read only once messages have paused this long, so they do
// not hold up the notes that follow an instrument change.
constexpr auto kKeeperDelay = std::chrono::milliseconds(300);

void DropMessage(int, const char*, void*) {}

void DropGLibMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

// A missing or broken SoundFont, or no sound server, is an expected state,
// not an error the user should see in a terminal: keep only FluidSynth's
// panics. FluidSynth hands a file it cannot read as SF2 to libinstpatch,
// which reports garbage through GLib's log without a domain.
void QuietFluidSynthLog() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int level : {FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG}) {
      fluid_set_log_function(level, DropMessage, nullptr);
    }
    const auto levels = static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING |
                                                    G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO |
                                                    G_LOG_LEVEL_DEBUG);
    for (const gchar* domain : {static_cast<const gchar*>(nullptr), "libInstPatch"}) {
      g_log_set_handler(domain, levels, DropGLibMessage, nullptr);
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

struct TMessage {
  explicit TMessage(std::uint32_t message)
      : Status(message & 0xF0u),
        Channel(static_cast<int>(message & 0x0Fu)),
        Data1(static_cast<int>((message >> 8) & 0x7Fu)),
        Data2(static_cast<int>((message >> 16) & 0x7Fu)) {}
  bool IsNoteOn() const { return Status == 0x90u && Data2 != 0; }
  bool IsNoteOff() const { return Status == 0x80u || (Status == 0x90u && Data2 == 0); }
  bool IsProgramChange() const { return Status == 0xC0u; }

  std::uint32_t Status;
  int Channel;
  int Data1;
  int Data2;
};

void SendToSynth(fluid_synth_t* synth, const TMessage& message) {
  switch (message.Status) {
    case 0x90u:
      if (message.Data2 == 0) {
        fluid_synth_noteoff(synth, message.Channel, message.Data1);
      } else {
        fluid_synth_noteon(synth, message.Channel, message.Data1, message.Data2);
      }
      break;
    case 0x80u:
      fluid_synth_noteoff(synth, message.Channel, message.Data1);
      break;
    case 0xC0u:
      fluid_synth_program_change(synth, message.Channel, message.Data1);
      break;
    case 0xB0u:
      fluid_synth_cc(synth, message.Channel, message.Data1, message.Data2);
      break;
    case 0xE0u:
      fluid_synth_pitch_bend(synth, message.Channel, message.Data1 | (message.Data2 << 7));
      break;
    default:
      break;
  }
}

// Which preset a program on a channel is: channel 10 plays the drum kits.
int PresetKey(int channel, int program) {
  return channel % kChannels == kDrumChannel ? kPrograms + program : program;
}

}  // namespace

// Shared by the output and its thread: whichever lets go last frees it, so a
// load that never ends (a font on a dead network mount) cannot hold up
// closing.
struct TFluidSynthOutput::TState {
  TState(std::string soundFont, TFluidSynthOptions options)
      : SoundFont(std::move(soundFont)), Options(std::move(options)) {
    PendingPrograms.fill(kNoProgram);
    Programs.fill(kNoProgram);
  }
  ~TState() {
    // The stream's and the driver's threads render from the synth: they go
    // first.
    Sink.reset();
    if (Driver != nullptr) delete_fluid_audio_driver(Driver);
    if (Synth != nullptr) delete_fluid_synth(Synth);
    if (Settings != nullptr) delete_fluid_settings(Settings);
  }
  TState(const TState&) = delete;
  TState& operator=(const TState&) = delete;

  // Under Mutex.
  bool IsResident(int key) const {
    for (int channel = 0; channel < kSynthChannels; ++channel) {
      const int program = Programs[static_cast<std::size_t>(channel)];
      if (program != kNoProgram && PresetKey(channel, program) == key) return true;
    }
    return false;
  }
  // Under Mutex: whether the message may make the synthesizer read samples.
  bool MayRead(const TMessage& message) const {
    const int program = Programs[static_cast<std::size_t>(message.Channel)];
    if (message.IsProgramChange()) {
      return !IsResident(PresetKey(message.Channel, message.Data1));
    }
    return message.IsNoteOn() && program == kNoProgram;
  }
  // Under Mutex: notes held now, whether or not they could sound yet.
  void TrackHeld(const TMessage& message) {
    auto& velocity = Held[static_cast<std::size_t>(message.Channel)][static_cast<std::size_t>(message.Data1)];
    if (message.IsNoteOn()) {
      if (velocity == 0) ++HeldCount;
      velocity = static_cast<std::uint8_t>(message.Data2);
    } else if (message.IsNoteOff() && velocity != 0) {
      --HeldCount;
      velocity = 0;
    }
  }
  // Under Mutex: the neighbours of channel 1's instrument, and that
  // instrument itself, so none of them is unloaded by a change between them.
  std::array<int, std::size(kKeeperChannels)> WantedKeepers() const {
    const int program = Programs[0] == kNoProgram ? 0 : Programs[0];
    return {(program + kPrograms - 1) % kPrograms, program, (program + 1) % kPrograms};
  }
  // Under Mutex: a keeper channel and the program it should take, or
  // kNoProgram when all are in place.
  std::pair<int, int> NextKeeper() const {
    if (!KeepNeighbours) return {0, kNoProgram};
    const auto wanted = WantedKeepers();
    for (int program : wanted) {
      bool kept = false;
      for (int channel : kKeeperChannels) kept = kept || Programs[static_cast<std::size_t>(channel)] == program;
      if (kept) continue;
      for (int channel : kKeeperChannels) {
        const int held = Programs[static_cast<std::size_t>(channel)];
        if (std::find(wanted.begin(), wanted.end(), held) == wanted.end()) return {channel, program};
      }
    }
    return {0, kNoProgram};
  }

  const std::string SoundFont;
  const TFluidSynthOptions Options;

  // Written by the thread before LoadDone, under Mutex.
  fluid_settings_t* Settings = nullptr;
  fluid_synth_t* Synth = nullptr;
  fluid_audio_driver_t* Driver = nullptr;
  std::unique_ptr<TAudioSink> Sink;
  TIdleGate Gate{QuietFramesBeforePause};

  // Guards everything below. Never held while the synthesizer reads a font
  // or samples (it holds its own lock meanwhile), so a send never waits for
  // the disk: it either lands in the pending state before the font is in, in
  // the queue while the thread reads samples, or goes straight to the
  // synthesizer.
  std::mutex Mutex;
  std::condition_variable Changed;
  bool LoadDone = false;
  bool FontLoaded = false;
  bool Closing = false;
  // The thread is reading samples or sending a queued message: sends queue.
  bool Busy = false;
  // No thread to serve a queue: every message goes straight to the synth.
  bool Direct = false;
  std::deque<std::uint32_t> Queue;
  std::chrono::steady_clock::time_point LastQueued{};
  std::array<int, kChannels> PendingPrograms{};
  // The program each synthesizer channel has selected.
  std::array<int, kSynthChannels> Programs{};
  // Set by the first change of channel 1's instrument once the font is in:
  // only someone who changes instruments gains from neighbours kept
  // loaded, and reading them holds up the notes sent meanwhile.
  bool KeepNeighbours = false;
  std::array<std::array<std::uint8_t, kPrograms>, kChannels> Held{};
  std::atomic<int> HeldCount{0};
};

namespace {

using TState = TFluidSynthOutput::TState;

// Gives each channel that will be played its preset, reading its samples
// with Mutex free, until no program change came in meanwhile. Then the font
// counts as loaded and the notes held meanwhile start.
void SelectFirstPresets(TState& state) {
  std::unique_lock lock(state.Mutex);
  for (;;) {
    std::array<int, kChannels> wanted{};
    for (int channel = 0; channel < kChannels; ++channel) {
      const auto c = static_cast<std::size_t>(channel);
      int program = state.PendingPrograms[c];
      const bool held = std::any_of(state.Held[c].begin(), state.Held[c].end(), [](auto v) { return v != 0; });
      if (program == kNoProgram && (channel == 0 || held)) program = 0;
      wanted[c] = program;
    }
    bool same = true;
    for (int channel = 0; channel < kChannels; ++channel) {
      same = same && wanted[static_cast<std::size_t>(channel)] == state.Programs[static_cast<std::size_t>(channel)];
    }
    if (same) break;
    lock.unlock();
    // Only this thread writes Programs until the font counts as loaded.
    for (int channel = 0; channel < kChannels; ++channel) {
      const int program = wanted[static_cast<std::size_t>(channel)];
      if (program != kNoProgram && program != state.Programs[static_cast<std::size_t>(channel)]) {
        fluid_synth_program_change(state.Synth, channel, program);
      }
    }
    lock.lock();
    for (int channel = 0; channel < kChannels; ++channel) {
      state.Programs[static_cast<std::size_t>(channel)] = wanted[static_cast<std::size_t>(channel)];
    }
  }
  for (int channel = 0; channel < kChannels; ++channel) {
    for (int note = 0; note < kPrograms; ++note) {
      const int velocity = state.Held[static_cast<std::size_t>(channel)][static_cast<std::size_t>(note)];
      if (velocity != 0) fluid_synth_noteon(state.Synth, channel, note, velocity);
    }
  }
  // The stream restarts before anyone learns the font is in (Wake never
  // blocks).
  if (state.HeldCount > 0 && state.Gate.Wake() && state.Sink) state.Sink->Wake();
  state.FontLoaded = true;
  state.LoadDone = true;
  lock.unlock();
  state.Changed.notify_all();
}

void MarkLoadFailed(TState& state) {
  {
    std::lock_guard lock(state.Mutex);
    state.LoadDone = true;
  }
  state.Changed.notify_all();
}

// Renders into the stream's buffer; true when the stream may pause.
bool RenderForSink(TState& state, float* interleaved, int frames) {
  fluid_synth_write_float(state.Synth, frames, interleaved, 0, 2, interleaved, 1, 2);
  float peak = 0.0f;
  for (int i = 0; i < 2 * frames; ++i) peak = std::max(peak, std::fabs(interleaved[i]));
  return state.Gate.Rendered(frames, state.HeldCount == 0 && peak < kAudible);
}

// FluidSynth 2.3 still honours a rate change after creation; it only means
// to drop the call for a setting read at creation.
void SetSynthRate(fluid_synth_t* synth, int rate) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  fluid_synth_set_sample_rate(synth, static_cast<float>(rate));
#pragma GCC diagnostic pop
}

void StartAudio(const std::shared_ptr<TState>& shared) {
  TState& state = *shared;
  std::unique_ptr<TAudioSink> sink =
      state.Options.CreateSink ? state.Options.CreateSink() : CreateSystemSink(state.Options.Latency);
  // The stream lives inside the state and is destroyed first: the raw
  // pointer outlives every call.
  if (sink && sink->Start(TFluidSynthOutput::SampleRate,
                          [raw = &state](float* interleaved, int frames) {
                            return RenderForSink(*raw, interleaved, frames);
                          })) {
    // A JACK server plays at its own rate. Nothing renders before the first
    // note, so the change comes before any frame.
    if (const int rate = sink->SampleRate(); rate > 0 && rate != TFluidSynthOutput::SampleRate) {
      SetSynthRate(state.Synth, rate);
    }
    std::lock_guard lock(state.Mutex);
    state.Sink = std::move(sink);
    return;
  }
  sink.reset();
  // No sound server: FluidSynth's ALSA driver, which renders all the time.
  QuietAlsaLib();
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

// Sends the queued messages in order, reading samples where they need it;
// keeps the neighbouring instruments loaded while nothing else is to do.
void ServeQueue(TState& state) {
  std::unique_lock lock(state.Mutex);
  for (;;) {
    if (state.Closing) return;
    if (!state.Queue.empty()) {
      const TMessage message(state.Queue.front());
      state.Queue.pop_front();
      state.Busy = true;
      const bool needsPreset =
          message.IsNoteOn() && state.Programs[static_cast<std::size_t>(message.Channel)] == kNoProgram;
      lock.unlock();
      if (needsPreset) fluid_synth_program_change(state.Synth, message.Channel, 0);
      SendToSynth(state.Synth, message);
      lock.lock();
      if (needsPreset) state.Programs[static_cast<std::size_t>(message.Channel)] = 0;
      if (message.IsProgramChange()) {
        state.Programs[static_cast<std::size_t>(message.Channel)] = message.Data1;
        state.KeepNeighbours = state.KeepNeighbours || message.Channel == 0;
      }
      state.Busy = false;
      state.Changed.notify_all();
      continue;
    }
    const auto [channel, program] = state.NextKeeper();
    if (program == kNoProgram) {
      state.Changed.wait(lock);
      continue;
    }
    const auto due = state.LastQueued + kKeeperDelay;
    if (std::chrono::steady_clock::now() < due) {
      state.Changed.wait_until(lock, due);
      continue;
    }
    state.Busy = true;
    lock.unlock();
    fluid_synth_program_change(state.Synth, channel, program);
    lock.lock();
    state.Programs[static_cast<std::size_t>(channel)] = program;
    state.Busy = false;
    state.Changed.notify_all();
  }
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
    Loader = std::thread([state = State] { Run(state); });
  } catch (const std::system_error&) {
    // No thread to spare: a slow start beats a silent one, and with no
    // thread to serve a queue every message goes straight to the
    // synthesizer.
    State->Direct = true;
    Load(State);
  }
  return true;
}

void TFluidSynthOutput::Run(const std::shared_ptr<TState>& shared) {
  if (Load(shared)) {
    ServeQueue(*shared);
  }
}

bool TFluidSynthOutput::Load(const std::shared_ptr<TState>& shared) {
  TState& state = *shared;
  // Creating the synthesizer and parsing a large font allocate thousands of
  // blocks: in huge pages they cost this thread far fewer page faults.
  UseHugePagesForThreadHeap();
  // Even creating the synthesizer takes tens of milliseconds: none of it
  // happens on the caller's thread.
  fluid_settings_t* settings = new_fluid_settings();
  fluid_synth_t* synth = nullptr;
  if (settings != nullptr) {
    fluid_settings_setnum(settings, "synth.sample-rate", SampleRate);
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
  // channel 1's instrument right away.
  const bool loaded = fluid_synth_sfload(synth, state.SoundFont.c_str(), 0) != FLUID_FAILED;
  if (audio.joinable()) audio.join();
  if (!loaded) {
    MarkLoadFailed(state);
    return false;
  }
  SelectFirstPresets(state);
  return true;
}

void TFluidSynthOutput::ShortMsg(std::uint32_t packed) {
  if (!State) {
    return;
  }
  const std::uint32_t status = packed & 0xFFu;
  if (status < 0x80u || status >= 0xF0u) {
    return;
  }
  const TMessage message(packed);
  TState& state = *State;
  bool wake = false;
  {
    std::lock_guard lock(state.Mutex);
    state.TrackHeld(message);
    if (!state.FontLoaded) {
      // Nothing can sound yet; the instrument choice and the notes held
      // when the font arrives are what survives.
      if (message.IsProgramChange()) {
        state.PendingPrograms[static_cast<std::size_t>(message.Channel)] = message.Data1;
      }
      return;
    }
    if (!state.Direct && (state.Busy || !state.Queue.empty() || state.MayRead(message))) {
      state.Queue.push_back(packed);
      state.LastQueued = std::chrono::steady_clock::now();
      state.Changed.notify_all();
    } else {
      if (message.IsNoteOn() && state.Programs[static_cast<std::size_t>(message.Channel)] == kNoProgram) {
        // Only without a thread: otherwise MayRead sent this to the queue.
        fluid_synth_program_change(state.Synth, message.Channel, 0);
        state.Programs[static_cast<std::size_t>(message.Channel)] = 0;
      }
      SendToSynth(state.Synth, message);
      if (message.IsProgramChange()) {
        state.Programs[static_cast<std::size_t>(message.Channel)] = message.Data1;
        // New neighbours to keep loaded.
        state.KeepNeighbours = state.KeepNeighbours || message.Channel == 0;
        state.LastQueued = std::chrono::steady_clock::now();
        state.Changed.notify_all();
      }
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
  if (!State) {
    return;
  }
  bool reading = false;
  {
    std::lock_guard lock(State->Mutex);
    State->Closing = true;
    reading = !State->LoadDone || State->Busy;
  }
  State->Changed.notify_all();
  // A font or samples still being read are left to finish on their own; the
  // thread frees everything when it is done. Otherwise the thread ends at
  // once.
  if (Loader.joinable()) {
    if (reading) {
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
  State->Changed.wait(lock, [this] { return State->LoadDone; });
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
  {
    std::unique_lock lock(State->Mutex);
    State->Changed.wait(lock, [this] { return !State->FontLoaded || (State->Queue.empty() && !State->Busy); });
  }
  fluid_synth_write_float(State->Synth, frames, left, 0, 1, right, 0, 1);
}

}  // namespace velmora::midi
