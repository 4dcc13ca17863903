#include <memory>
#include <mutex>
#include <utility>

#include "midi/synth/AudioSink.h"

namespace velmora::midi {

namespace {

// Whichever of the system's sound servers answers at start: PulseAudio or
// PipeWire through its pulse server, which every desktop runs, else a JACK
// server (a studio setup without either). Where neither answers, Start
// fails and the synthesizer is left to ALSA.
class TSystemSink final : public TAudioSink {
 public:
  explicit TSystemSink(std::chrono::microseconds latency) : Latency(latency) {}

  bool Start(int sampleRate, TRender render) override {
    std::unique_ptr<TAudioSink> sink = CreatePulseSink(Latency);
    if (!sink->Start(sampleRate, render)) {
      sink = CreateJackSink();
      if (!sink->Start(sampleRate, std::move(render))) return false;
    }
    std::lock_guard lock(Mutex);
    Chosen = std::move(sink);
    if (WokenEarly) Chosen->Wake();
    return true;
  }
  void Wake() override {
    // Held only for a pointer's test, never across a connection.
    std::lock_guard lock(Mutex);
    if (Chosen) {
      Chosen->Wake();
    } else {
      WokenEarly = true;
    }
  }
  int SampleRate() const override {
    std::lock_guard lock(Mutex);
    return Chosen ? Chosen->SampleRate() : 0;
  }

 private:
  const std::chrono::microseconds Latency;
  mutable std::mutex Mutex;
  std::unique_ptr<TAudioSink> Chosen;
  bool WokenEarly = false;
};

#if !defined(VELMORA_HAVE_JACK)
// Built without libjack: there is no JACK server to find.
class TNoJackSink final : public TAudioSink {
 public:
  bool Start(int, TRender) override { return false; }
  void Wake() override {}
  int SampleRate() const override { return 0; }
};
#endif

}  // namespace

#if !defined(VELMORA_HAVE_JACK)
std::unique_ptr<TAudioSink> CreateJackSink() { return std::make_unique<TNoJackSink>(); }
#endif

std::unique_ptr<TAudioSink> CreateSystemSink(std::chrono::microseconds latency) {
  return std::make_unique<TSystemSink>(latency);
}

}  // namespace velmora::midi
