#include "midi/synth/sinks/JackSink.h"

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "midi/JackClient.h"
#include "midi/QuietLogs.h"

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
  // The client goes first: its process callback uses everything else.
  ~TJackSink() override { client_.Close(); }

  TJackSink(const TJackSink&) = delete;
  TJackSink& operator=(const TJackSink&) = delete;

  bool Start(int sampleRate, TRender render) override;
  void Wake() override { wakeRequested_.store(true, std::memory_order_release); }
  int SampleRate() const override { return rate_.load(std::memory_order_acquire); }

 private:
  // On every connection, the first and those to a restarted server.
  bool SetUp(jack_client_t* client);
  void ConnectToPlayback(jack_client_t* client);
  int Process(jack_nframes_t frames);

  static int OnProcess(jack_nframes_t frames, void* self) { return static_cast<TJackSink*>(self)->Process(frames); }

  TRender render_;
  jack_port_t* ports_[2] = {nullptr, nullptr};
  std::vector<float> interleaved_;
  // The server's: a restarted one may run at another.
  std::atomic<int> rate_{0};
  // On the process thread only.
  bool playing_ = false;
  // In SetUp: the first connection has been set up.
  bool reconnecting_ = false;
  std::atomic<bool> wakeRequested_{false};
  TJackClient client_;
};

bool TJackSink::Start(int sampleRate, TRender render) {
  if (render_) {
    return false;
  }
  // Without a server libjack writes every failed attempt to stderr; a
  // missing JACK is an expected state here.
  QuietJack();
  render_ = std::move(render);
  interleaved_.assign(2 * kSliceFrames, 0.0f);
  rate_.store(sampleRate, std::memory_order_release);
  if (!client_.Open("Velmora", [this](jack_client_t* client) { return SetUp(client); })) {
    render_ = nullptr;
    return false;
  }
  return true;
}

bool TJackSink::SetUp(jack_client_t* client) {
  // The server's rate wins; the synthesizer renders at it, and hears of a
  // new one before any note is played on the new server.
  if (const auto rate = static_cast<int>(jack_get_sample_rate(client)); rate > 0 && rate != rate_.exchange(rate)) {
    if (reconnecting_) render_(interleaved_.data(), 0, rate);
  }
  reconnecting_ = true;
  const char* names[2] = {"out_left", "out_right"};
  for (int i = 0; i < 2; ++i) {
    ports_[i] = jack_port_register(client, names[i], JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput | JackPortIsTerminal, 0);
    if (ports_[i] == nullptr) return false;
  }
  if (jack_set_process_callback(client, OnProcess, this) != 0 || jack_activate(client) != 0) {
    return false;
  }
  ConnectToPlayback(client);
  return true;
}

// Left and right to the first two playback ports of the sound card (one
// port takes both).
void TJackSink::ConnectToPlayback(jack_client_t* client) {
  const char** playback =
      jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput);
  if (playback == nullptr) {
    return;
  }
  if (playback[0] != nullptr) {
    const char* right = playback[1] != nullptr ? playback[1] : playback[0];
    jack_connect(client, jack_port_name(ports_[0]), playback[0]);
    jack_connect(client, jack_port_name(ports_[1]), right);
  }
  jack_free(playback);
}

int TJackSink::Process(jack_nframes_t frames) {
  auto* left = static_cast<float*>(jack_port_get_buffer(ports_[0], frames));
  auto* right = static_cast<float*>(jack_port_get_buffer(ports_[1], frames));
  if (wakeRequested_.exchange(false, std::memory_order_acq_rel)) {
    playing_ = true;
  }
  const int rate = rate_.load(std::memory_order_relaxed);
  jack_nframes_t done = 0;
  while (playing_ && done < frames) {
    const int slice = static_cast<int>(std::min<jack_nframes_t>(frames - done, kSliceFrames));
    const bool pause = render_(interleaved_.data(), slice, rate);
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
