#include <pthread.h>
#include <pulse/pulseaudio.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

#include "midi/synth/AudioSink.h"

namespace velmora::midi {

namespace {

// The whole way from the synthesizer to the sink's output: enough to ride
// out the sound server itself being late, short enough that a key sounds
// at once. On an idle 2-core virtual machine the host now and then held
// every thread back for 10-35 ms, and the server went without data from
// every client at once (a plain pacat stream beside it broke up at the same
// moments): with 10 ms here a held note had up to 7 gaps in 20 s, with 15 ms
// up to 4, at 11 ms from key to sound. With ADJUST_LATENCY the server
// splits it (PulseAudio 16 with a null sink: 5 ms in the sink, 10 ms queued
// for the stream).
constexpr std::uint32_t kTargetLatencyUs = 15000;
// Refill in steps of this much: fewer wake-ups than the 64-frame blocks the
// synthesizer renders in.
constexpr std::uint32_t kRefillUs = 2500;
constexpr int kChannels = 2;

void RaiseThreadPriority();

class TPulseSink final : public TAudioSink {
 public:
  TPulseSink() : WakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~TPulseSink() override;

  TPulseSink(const TPulseSink&) = delete;
  TPulseSink& operator=(const TPulseSink&) = delete;

  bool Start(int sampleRate, TRender render) override;
  void Wake() override;

 private:
  bool Connect(int sampleRate);
  bool WaitForContext();
  // On the mainloop thread.
  void CreateStream();
  void DropStream();
  void Fill(std::size_t bytes);
  void Resume();

  static void OnContextState(pa_context* context, void* self);
  static void OnStreamState(pa_stream* stream, void* self);
  static void OnWriteRequest(pa_stream* stream, std::size_t bytes, void* self);
  static void OnWake(pa_mainloop_api* api, pa_io_event* event, int fd, pa_io_event_flags_t flags, void* self);

  const int WakeFd;
  TRender Render;
  pa_threaded_mainloop* Loop = nullptr;
  pa_context* Context = nullptr;
  pa_sample_spec Spec{};
  pa_buffer_attr Attributes{};
  // The playing stream; none while paused.
  pa_stream* Stream = nullptr;
  // A stream let go of inside its own callback, unreferenced later.
  pa_stream* Retired = nullptr;
  pa_io_event* WakeEvent = nullptr;
  bool Raised = false;
};

TPulseSink::~TPulseSink() {
  if (Loop != nullptr) {
    pa_threaded_mainloop_lock(Loop);
    DropStream();
    if (Retired != nullptr) {
      pa_stream_unref(Retired);
      Retired = nullptr;
    }
    if (WakeEvent != nullptr) {
      pa_threaded_mainloop_get_api(Loop)->io_free(WakeEvent);
    }
    if (Context != nullptr) {
      pa_context_set_state_callback(Context, nullptr, nullptr);
      pa_context_disconnect(Context);
      pa_context_unref(Context);
    }
    pa_threaded_mainloop_unlock(Loop);
    pa_threaded_mainloop_stop(Loop);
    pa_threaded_mainloop_free(Loop);
  }
  if (WakeFd >= 0) {
    close(WakeFd);
  }
}

bool TPulseSink::Start(int sampleRate, TRender render) {
  if (Loop != nullptr || WakeFd < 0) {
    return false;
  }
  Render = std::move(render);
  Loop = pa_threaded_mainloop_new();
  if (Loop == nullptr) {
    return false;
  }
  pa_threaded_mainloop_set_name(Loop, "velmora-audio");
  if (pa_threaded_mainloop_start(Loop) < 0) {
    return false;
  }
  pa_threaded_mainloop_lock(Loop);
  const bool connected = Connect(sampleRate);
  pa_threaded_mainloop_unlock(Loop);
  return connected;
}

bool TPulseSink::Connect(int sampleRate) {
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(Loop);
  Context = pa_context_new(api, "Velmora");
  if (Context == nullptr) {
    return false;
  }
  pa_context_set_state_callback(Context, OnContextState, this);
  // Never start a server of our own: without one the synthesizer falls back
  // to ALSA.
  if (pa_context_connect(Context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 || !WaitForContext()) {
    return false;
  }

  Spec = {PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(sampleRate), kChannels};
  Attributes.maxlength = static_cast<std::uint32_t>(-1);
  Attributes.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kTargetLatencyUs, &Spec));
  Attributes.prebuf = static_cast<std::uint32_t>(-1);
  Attributes.minreq = static_cast<std::uint32_t>(pa_usec_to_bytes(kRefillUs, &Spec));
  Attributes.fragsize = static_cast<std::uint32_t>(-1);
  // No stream until the first note. A Wake() that came before this is still
  // counted in the eventfd, so it fires at once.
  WakeEvent = api->io_new(api, WakeFd, PA_IO_EVENT_INPUT, OnWake, this);
  return WakeEvent != nullptr;
}

bool TPulseSink::WaitForContext() {
  for (;;) {
    const pa_context_state_t state = pa_context_get_state(Context);
    if (state == PA_CONTEXT_READY) return true;
    if (!PA_CONTEXT_IS_GOOD(state)) return false;
    pa_threaded_mainloop_wait(Loop);
  }
}

// A paused stream is not merely corked but gone: a corked one still holds
// the sink to its short latency, and the server then wakes hundreds of times
// a second for nothing. A new stream is up within a round trip to the server.
void TPulseSink::CreateStream() {
  pa_proplist* properties = pa_proplist_new();
  pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "music");
  Stream = pa_stream_new_with_proplist(Context, "Synthesizer", &Spec, nullptr, properties);
  pa_proplist_free(properties);
  if (Stream == nullptr) {
    return;
  }
  pa_stream_set_state_callback(Stream, OnStreamState, this);
  pa_stream_set_write_callback(Stream, OnWriteRequest, this);
  // Playback starts once the first request is filled: with the new note at
  // its head.
  if (pa_stream_connect_playback(Stream, nullptr, &Attributes, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0) {
    DropStream();
  }
}

void TPulseSink::DropStream() {
  if (Stream == nullptr) {
    return;
  }
  pa_stream_set_write_callback(Stream, nullptr, nullptr);
  pa_stream_set_state_callback(Stream, nullptr, nullptr);
  pa_stream_disconnect(Stream);
  if (Retired != nullptr) {
    pa_stream_unref(Retired);
  }
  Retired = Stream;
  Stream = nullptr;
}

void TPulseSink::Wake() {
  const std::uint64_t one = 1;
  // A full counter still wakes the loop: nothing to do when this fails.
  [[maybe_unused]] const ssize_t written = write(WakeFd, &one, sizeof one);
}

void TPulseSink::Fill(std::size_t bytes) {
  while (bytes > 0 && Stream != nullptr) {
    void* data = nullptr;
    std::size_t size = bytes;
    if (pa_stream_begin_write(Stream, &data, &size) < 0 || data == nullptr || size == 0) {
      return;
    }
    const std::size_t frameBytes = sizeof(float) * kChannels;
    size -= size % frameBytes;
    if (size == 0) {
      pa_stream_cancel_write(Stream);
      return;
    }
    const bool pause = Render(static_cast<float*>(data), static_cast<int>(size / frameBytes));
    pa_stream_write(Stream, data, size, nullptr, 0, PA_SEEK_RELATIVE);
    bytes -= std::min(bytes, size);
    if (pause) {
      // What is still queued is quiet: nothing is lost with the stream.
      DropStream();
    }
  }
}

void TPulseSink::Resume() {
  // Only here and in write requests is this surely the mainloop's thread.
  if (!Raised) {
    Raised = true;
    RaiseThreadPriority();
  }
  if (Retired != nullptr) {
    pa_stream_unref(Retired);
    Retired = nullptr;
  }
  if (Stream == nullptr && Context != nullptr && pa_context_get_state(Context) == PA_CONTEXT_READY) {
    CreateStream();
  }
}

// A thread that is late by more than the buffer leaves a gap in the sound.
// Where the system allows it (a user in the audio group, or root), the
// stream's thread gets a low real-time priority, as the sound server's own
// threads do; elsewhere it runs as it is.
void RaiseThreadPriority() {
  sched_param parameters{};
  parameters.sched_priority = 5;
  pthread_setschedparam(pthread_self(), SCHED_RR | SCHED_RESET_ON_FORK, &parameters);
}

void TPulseSink::OnContextState(pa_context*, void* self) {
  pa_threaded_mainloop_signal(static_cast<TPulseSink*>(self)->Loop, 0);
}

void TPulseSink::OnStreamState(pa_stream* stream, void* self) {
  // A stream the server ended (it went away, or moved us off a sink that
  // vanished) is let go; the next note tries a new one.
  if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
    static_cast<TPulseSink*>(self)->DropStream();
  }
}

void TPulseSink::OnWriteRequest(pa_stream*, std::size_t bytes, void* self) {
  auto& sink = *static_cast<TPulseSink*>(self);
  if (!sink.Raised) {
    sink.Raised = true;
    RaiseThreadPriority();
  }
  sink.Fill(bytes);
}

void TPulseSink::OnWake(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* self) {
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t read_ = read(fd, &count, sizeof count);
  static_cast<TPulseSink*>(self)->Resume();
}

}  // namespace

std::unique_ptr<TAudioSink> CreatePulseSink() { return std::make_unique<TPulseSink>(); }

}  // namespace velmora::midi
