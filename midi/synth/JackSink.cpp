#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "midi/QuietLogs.h"
#include "midi/synth/AudioSink.h"

namespace velmora::midi {

namespace {

// The synthesizer renders in FluidSynth's blocks; a JACK period of any size
// is filled in slices of at most this many frames from one buffer made at
// start, so the process callback never allocates.
constexpr int kSliceFrames = 1024;

// JACK runs its graph whether anyone plays or not, so pausing here only
// spares the synthesizer's work: a paused sink writes silence without
// rendering.
class TJackSink final : public TAudioSink {
 public:
  TJackSink() = default;
  ~TJackSink() override;

  TJackSink(const TJackSink&) = delete;
  TJackSink& operator=(const TJackSink&) = delete;

  bool Start(int sampleRate, TRender render) override;
  void Wake() override { wakeRequested_.store(true, std::memory_order_release); }
  int SampleRate() const override { return rate_; }

 private:
  int Process(jack_nframes_t frames);
  void ConnectToPlayback();

  static int OnProcess(jack_nframes_t frames, void* self) { return static_cast<TJackSink*>(self)->Process(frames); }

  TRender render_;
  jack_client_t* client_ = nullptr;
  jack_port_t* ports_[2] = {nullptr, nullptr};
  std::vector<float> interleaved_;
  int rate_ = 0;
  // On the process thread only.
  bool playing_ = false;
  std::atomic<bool> wakeRequested_{false};
};

TJackSink::~TJackSink() {
  if (client_ != nullptr) {
    jack_deactivate(client_);
    jack_client_close(client_);
  }
}

bool TJackSink::Start(int sampleRate, TRender render) {
  if (client_ != nullptr) {
    return false;
  }
  // Without a server libjack writes every failed attempt to stderr; a
  // missing JACK is an expected state here.
  QuietJack();
  jack_status_t status{};
  // Never start a server: one that runs is the user's choice of sound system.
  client_ = jack_client_open("Velmora", JackNoStartServer, &status);
  if (client_ == nullptr) {
    return false;
  }
  // The server's rate wins; the synthesizer is told to render at it.
  rate_ = static_cast<int>(jack_get_sample_rate(client_));
  if (rate_ <= 0) rate_ = sampleRate;
  render_ = std::move(render);
  interleaved_.assign(2 * kSliceFrames, 0.0f);
  const char* names[2] = {"out_left", "out_right"};
  for (int i = 0; i < 2; ++i) {
    ports_[i] =
        jack_port_register(client_, names[i], JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput | JackPortIsTerminal, 0);
    if (ports_[i] == nullptr) return false;
  }
  if (jack_set_process_callback(client_, OnProcess, this) != 0 || jack_activate(client_) != 0) {
    return false;
  }
  ConnectToPlayback();
  return true;
}

// Left and right to the first two playback ports of the sound card (one
// port takes both).
void TJackSink::ConnectToPlayback() {
  const char** playback =
      jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput);
  if (playback == nullptr) {
    return;
  }
  if (playback[0] != nullptr) {
    const char* right = playback[1] != nullptr ? playback[1] : playback[0];
    jack_connect(client_, jack_port_name(ports_[0]), playback[0]);
    jack_connect(client_, jack_port_name(ports_[1]), right);
  }
  jack_free(playback);
}

int TJackSink::Process(jack_nframes_t frames) {
  auto* left = static_cast<float*>(jack_port_get_buffer(ports_[0], frames));
  auto* right = static_cast<float*>(jack_port_get_buffer(ports_[1], frames));
  if (wakeRequested_.exchange(false, std::memory_order_acq_rel)) {
    playing_ = true;
  }
  jack_nframes_t done = 0;
  while (playing_ && done < frames) {
    const int slice = static_cast<int>(std::min<jack_nframes_t>(frames - done, kSliceFrames));
    const bool pause = render_(interleaved_.data(), slice);
    for (int i = 0; i < slice; ++i) {
      left[done + static_cast<jack_nframes_t>(i)] = interleaved_[static_cast<std::size_t>(2 * i)];
      right[done + static_cast<jack_nframes_t>(i)] = interleaved_[static_cast<std::size_t>(2 * i + 1)];
    }
    done += static_cast<jack_nframes_t>(slice);
    if (pause) playing_ = false;
  }
  std::fill(left + done, left + frames, 0.0f);
  std::fill(right + done, right + frames, 0.0f);
  return 0;
}

}  // namespace

std::unique_ptr<TAudioSink> CreateJackSink() { return std::make_unique<TJackSink>(); }

}  // namespace velmora::midi
