#include "midi/synth/sinks/SystemSink.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "midi/synth/sinks/JackSink.h"
#include "midi/synth/sinks/PipeWireServer.h"
#include "midi/synth/sinks/PipeWireSink.h"
#include "midi/synth/sinks/PulseSink.h"

namespace velmora::midi {

namespace {

// The first candidate that starts. Where none does, Start fails and the
// synthesizer is left to ALSA.
class TFirstSink final : public TAudioSink {
 public:
  explicit TFirstSink(std::vector<TSinkFactory> candidates) : candidates_(std::move(candidates)) {}

  bool Start(int sampleRate, TRender render) override {
    std::unique_ptr<TAudioSink> sink;
    for (const TSinkFactory& create : candidates_) {
      sink = create();
      if (sink && sink->Start(sampleRate, render)) break;
      sink.reset();
    }
    if (!sink) return false;
    std::lock_guard lock(mutex_);
    chosen_ = std::move(sink);
    if (wokenEarly_) chosen_->Wake();
    return true;
  }
  void Wake() override {
    // Held only for a pointer's test, never across a connection.
    std::lock_guard lock(mutex_);
    if (chosen_) {
      chosen_->Wake();
    } else {
      wokenEarly_ = true;
    }
  }
  int SampleRate() const override {
    std::lock_guard lock(mutex_);
    return chosen_ ? chosen_->SampleRate() : 0;
  }

 private:
  const std::vector<TSinkFactory> candidates_;
  mutable std::mutex mutex_;
  std::unique_ptr<TAudioSink> chosen_;
  bool wokenEarly_ = false;
};

// Built without a library: there is no such server to find.
class TMissingSink final : public TAudioSink {
 public:
  bool Start(int, TRender) override { return false; }
  void Wake() override {}
  int SampleRate() const override { return 0; }
};

}  // namespace

#if !defined(VELMORA_HAVE_JACK)
std::unique_ptr<TAudioSink> CreateJackSink() { return std::make_unique<TMissingSink>(); }
#endif

#if !defined(VELMORA_HAVE_PIPEWIRE)
std::unique_ptr<TAudioSink> CreatePipeWireSink(std::chrono::microseconds) { return std::make_unique<TMissingSink>(); }
#endif

std::unique_ptr<TAudioSink> CreateFirstSink(std::vector<TSinkFactory> candidates) {
  return std::make_unique<TFirstSink>(std::move(candidates));
}

// Debian, Ubuntu and Fedora desktops run PipeWire, where its own stream gets
// a far shorter latency than its pulse server grants. A connect() to its
// socket tells in microseconds whether the daemon is there, before any of
// libpipewire is loaded; elsewhere PulseAudio, or a JACK server alone (a
// studio setup).
std::unique_ptr<TAudioSink> CreateSystemSink(std::chrono::microseconds latency) {
  std::vector<TSinkFactory> candidates;
  if (PipeWireAnswers(PipeWireSocketPath(std::getenv))) {
    candidates.emplace_back([latency] { return CreatePipeWireSink(latency); });
  }
  candidates.emplace_back([latency] { return CreatePulseSink(latency); });
  candidates.emplace_back([] { return CreateJackSink(); });
  return CreateFirstSink(std::move(candidates));
}

}  // namespace velmora::midi
