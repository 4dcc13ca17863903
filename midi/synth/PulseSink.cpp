#include <pthread.h>
#include <pulse/pulseaudio.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>

#include "midi/synth/AudioSink.h"

namespace velmora::midi {

namespace {

// The server keeps about this much queued: enough for the client thread to
// be late by a few milliseconds on a busy machine without a gap in the
// sound, short enough that a key sounds at once. With ADJUST_LATENCY the
// server sizes the sink's own buffer to match.
constexpr std::uint32_t kTargetLatencyUs = 10000;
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
  bool WaitForStream();
  // On the mainloop thread.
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
  pa_stream* Stream = nullptr;
  pa_io_event* WakeEvent = nullptr;
  bool Corked = true;
  bool Raised = false;
};

TPulseSink::~TPulseSink() {
  if (Loop != nullptr) {
    pa_threaded_mainloop_lock(Loop);
    if (Stream != nullptr) {
      pa_stream_set_write_callback(Stream, nullptr, nullptr);
      pa_stream_set_state_callback(Stream, nullptr, nullptr);
      pa_stream_disconnect(Stream);
      pa_stream_unref(Stream);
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

  const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(sampleRate), kChannels};
  pa_proplist* properties = pa_proplist_new();
  pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "music");
  Stream = pa_stream_new_with_proplist(Context, "Synthesizer", &spec, nullptr, properties);
  pa_proplist_free(properties);
  if (Stream == nullptr) {
    return false;
  }
  pa_buffer_attr attributes{};
  attributes.maxlength = static_cast<std::uint32_t>(-1);
  attributes.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kTargetLatencyUs, &spec));
  attributes.prebuf = static_cast<std::uint32_t>(-1);
  attributes.minreq = static_cast<std::uint32_t>(pa_usec_to_bytes(kRefillUs, &spec));
  attributes.fragsize = static_cast<std::uint32_t>(-1);
  pa_stream_set_state_callback(Stream, OnStreamState, this);
  pa_stream_set_write_callback(Stream, OnWriteRequest, this);
  const auto flags =
      static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED);
  if (pa_stream_connect_playback(Stream, nullptr, &attributes, flags, nullptr, nullptr) < 0 ||
      !WaitForStream()) {
    return false;
  }
  // A Wake() that came before the stream was there is still counted in the
  // eventfd, so it fires at once.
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

bool TPulseSink::WaitForStream() {
  for (;;) {
    const pa_stream_state_t state = pa_stream_get_state(Stream);
    if (state == PA_STREAM_READY) return true;
    if (!PA_STREAM_IS_GOOD(state)) return false;
    pa_threaded_mainloop_wait(Loop);
  }
}

void TPulseSink::Wake() {
  const std::uint64_t one = 1;
  // A full counter still wakes the loop: nothing to do when this fails.
  [[maybe_unused]] const ssize_t written = write(WakeFd, &one, sizeof one);
}

void TPulseSink::Fill(std::size_t bytes) {
  while (bytes > 0 && !Corked) {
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
      // What is still queued is quiet: drop it, so the next note starts
      // from an empty buffer.
      pa_stream_cork(Stream, 1, nullptr, nullptr);
      pa_stream_flush(Stream, nullptr, nullptr);
      Corked = true;
    }
  }
}

void TPulseSink::Resume() {
  // Only here and in write requests is this surely the mainloop's thread.
  if (!Raised) {
    Raised = true;
    RaiseThreadPriority();
  }
  if (!Corked || Stream == nullptr || pa_stream_get_state(Stream) != PA_STREAM_READY) {
    return;
  }
  Corked = false;
  // Fill the buffer first, so playback starts with the new note at its head.
  const std::size_t writable = pa_stream_writable_size(Stream);
  if (writable != static_cast<std::size_t>(-1)) {
    Fill(writable);
  }
  if (!Corked) {
    pa_stream_cork(Stream, 0, nullptr, nullptr);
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

void TPulseSink::OnStreamState(pa_stream*, void* self) {
  pa_threaded_mainloop_signal(static_cast<TPulseSink*>(self)->Loop, 0);
}

void TPulseSink::OnWriteRequest(pa_stream*, std::size_t bytes, void* self) {
  // While corked the request waits: Resume() fills what is writable then.
  static_cast<TPulseSink*>(self)->Fill(bytes);
}

void TPulseSink::OnWake(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* self) {
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t read_ = read(fd, &count, sizeof count);
  static_cast<TPulseSink*>(self)->Resume();
}

}  // namespace

std::unique_ptr<TAudioSink> CreatePulseSink() { return std::make_unique<TPulseSink>(); }

}  // namespace velmora::midi
