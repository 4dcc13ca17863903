#include <pthread.h>
#include <pulse/pulseaudio.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "midi/synth/AdaptiveBuffer.h"
#include "midi/synth/AudioSink.h"

namespace velmora::midi {

namespace {

// The server asks for more in steps of a sixth of the buffer: a request
// comes well before the queue runs low, and rendering a step costs about as
// much as FluidSynth's own blocks of 64 frames. Never less than 1 ms, so a
// short buffer does not wake the thread thousands of times a second.
constexpr int kRequestsPerBuffer = 6;
constexpr std::chrono::microseconds kShortestRequest{1000};
constexpr int kChannels = 2;
// While the server is gone, how often to look for it again.
constexpr pa_usec_t kRetryUs = 1000000;

void RaiseThreadPriority();

TAdaptiveBuffer::TDuration SteadyNow() {
  return std::chrono::duration_cast<TAdaptiveBuffer::TDuration>(std::chrono::steady_clock::now().time_since_epoch());
}

class TPulseSink final : public TAudioSink {
 public:
  explicit TPulseSink(std::chrono::microseconds latency)
      : WakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), Buffer(SteadyNow, latency) {}
  ~TPulseSink() override;

  TPulseSink(const TPulseSink&) = delete;
  TPulseSink& operator=(const TPulseSink&) = delete;

  bool Start(int sampleRate, TRender render) override;
  void Wake() override;
  int SampleRate() const override { return static_cast<int>(Spec.rate); }

 private:
  // All below on the mainloop's thread, or with its lock held.
  void Connect();
  bool WaitForContext();
  void ReleaseRetiredContext();
  void LoseContext();
  void ScheduleRetry();
  void CreateStream();
  void DropStream();
  void Pause();
  void Fill(std::size_t bytes);
  void Resume();
  pa_buffer_attr Attributes() const;
  void ApplyBufferTarget();

  static void OnContextState(pa_context* context, void* self);
  static void OnServerInfo(pa_context* context, const pa_server_info* info, void* self);
  static void OnStreamState(pa_stream* stream, void* self);
  static void OnWriteRequest(pa_stream* stream, std::size_t bytes, void* self);
  static void OnUnderflow(pa_stream* stream, void* self);
  static void OnWake(pa_mainloop_api* api, pa_io_event* event, int fd, pa_io_event_flags_t flags, void* self);
  static void OnRetry(pa_mainloop_api* api, pa_time_event* event, const struct timeval* when, void* self);

  const int WakeFd;
  TRender Render;
  pa_threaded_mainloop* Loop = nullptr;
  pa_context* Context = nullptr;
  // A context lost inside one of its own callbacks, unreferenced later.
  pa_context* RetiredContext = nullptr;
  pa_sample_spec Spec{};
  TAdaptiveBuffer Buffer;
  // Start has succeeded: from then on a lost server is looked for again.
  bool Started = false;
  // PipeWire's pulse server, where a corked stream costs nothing.
  bool OnPipeWire = false;
  // A note asked for sound and the synthesizer has not gone quiet since:
  // whatever happens to the stream meanwhile, one should play.
  bool Wanted = false;
  // The stream; on PulseAudio none while paused, on PipeWire a corked one.
  pa_stream* Stream = nullptr;
  bool Corked = false;
  // A stream let go of inside its own callback, unreferenced later.
  pa_stream* Retired = nullptr;
  pa_io_event* WakeEvent = nullptr;
  pa_time_event* RetryEvent = nullptr;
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
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(Loop);
    if (WakeEvent != nullptr) api->io_free(WakeEvent);
    if (RetryEvent != nullptr) api->time_free(RetryEvent);
    if (Context != nullptr) {
      pa_context_set_state_callback(Context, nullptr, nullptr);
      pa_context_disconnect(Context);
      pa_context_unref(Context);
    }
    ReleaseRetiredContext();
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
  Spec = {PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(sampleRate), kChannels};
  Loop = pa_threaded_mainloop_new();
  if (Loop == nullptr) {
    return false;
  }
  pa_threaded_mainloop_set_name(Loop, "velmora-audio");
  if (pa_threaded_mainloop_start(Loop) < 0) {
    return false;
  }
  pa_threaded_mainloop_lock(Loop);
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(Loop);
  RetryEvent = api->time_new(api, nullptr, OnRetry, this);
  // Without a server at start the synthesizer plays elsewhere; a server
  // that goes away later is waited for.
  if (RetryEvent != nullptr) {
    Connect();
    Started = Context != nullptr && WaitForContext();
  }
  if (Started) {
    // No stream until the first note. A Wake() that came before this is
    // still counted in the eventfd, so it fires at once.
    WakeEvent = api->io_new(api, WakeFd, PA_IO_EVENT_INPUT, OnWake, this);
    Started = WakeEvent != nullptr;
  }
  pa_threaded_mainloop_unlock(Loop);
  return Started;
}

// Starts connecting. A connection that fails, at once or later, is let go,
// and once started another is tried a little later.
void TPulseSink::Connect() {
  ReleaseRetiredContext();
  Context = pa_context_new(pa_threaded_mainloop_get_api(Loop), "Velmora");
  if (Context == nullptr) {
    if (Started) ScheduleRetry();
    return;
  }
  OnPipeWire = false;
  pa_context_set_state_callback(Context, OnContextState, this);
  // Never start a server of our own. The state callback may already have
  // let the context go when this returns.
  if (pa_context_connect(Context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 && Context != nullptr) {
    LoseContext();
  }
}

void TPulseSink::ReleaseRetiredContext() {
  if (RetiredContext != nullptr) {
    pa_context_unref(RetiredContext);
    RetiredContext = nullptr;
  }
}

bool TPulseSink::WaitForContext() {
  for (;;) {
    const pa_context_state_t state = pa_context_get_state(Context);
    if (state == PA_CONTEXT_READY) return true;
    if (!PA_CONTEXT_IS_GOOD(state)) return false;
    pa_threaded_mainloop_wait(Loop);
  }
}

// The server went away (or restarted). Its streams are gone with it; the
// keys keep working meanwhile, and a note that comes while it is away plays
// once it is back.
void TPulseSink::LoseContext() {
  DropStream();
  pa_context_set_state_callback(Context, nullptr, nullptr);
  pa_context_disconnect(Context);
  ReleaseRetiredContext();
  RetiredContext = Context;
  Context = nullptr;
  if (Started) ScheduleRetry();
}

void TPulseSink::ScheduleRetry() {
  timeval when{};
  pa_timeval_add(pa_gettimeofday(&when), kRetryUs);
  pa_threaded_mainloop_get_api(Loop)->time_restart(RetryEvent, &when);
}

pa_buffer_attr TPulseSink::Attributes() const {
  const auto target = Buffer.Target();
  const auto request = std::max(kShortestRequest, target / kRequestsPerBuffer);
  pa_buffer_attr attributes{};
  attributes.maxlength = static_cast<std::uint32_t>(-1);
  attributes.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(static_cast<pa_usec_t>(target.count()), &Spec));
  attributes.prebuf = static_cast<std::uint32_t>(-1);
  attributes.minreq = static_cast<std::uint32_t>(pa_usec_to_bytes(static_cast<pa_usec_t>(request.count()), &Spec));
  attributes.fragsize = static_cast<std::uint32_t>(-1);
  return attributes;
}

// A stream starts at the buffer the last one had learnt.
void TPulseSink::CreateStream() {
  pa_proplist* properties = pa_proplist_new();
  pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "music");
  Stream = pa_stream_new_with_proplist(Context, "Synthesizer", &Spec, nullptr, properties);
  pa_proplist_free(properties);
  if (Stream == nullptr) {
    return;
  }
  Corked = false;
  pa_stream_set_state_callback(Stream, OnStreamState, this);
  pa_stream_set_write_callback(Stream, OnWriteRequest, this);
  pa_stream_set_underflow_callback(Stream, OnUnderflow, this);
  // The tlength asked for is the whole way to the sink's output: the server
  // splits it between the sink's buffer and the stream's queue.
  // Playback starts once the first request is filled: with the new note at
  // its head.
  const pa_buffer_attr attributes = Attributes();
  if (pa_stream_connect_playback(Stream, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0) {
    DropStream();
    return;
  }
  Buffer.Playing();
}

void TPulseSink::DropStream() {
  Buffer.Stopped();
  if (Stream == nullptr) {
    return;
  }
  pa_stream_set_write_callback(Stream, nullptr, nullptr);
  pa_stream_set_underflow_callback(Stream, nullptr, nullptr);
  pa_stream_set_state_callback(Stream, nullptr, nullptr);
  pa_stream_disconnect(Stream);
  if (Retired != nullptr) {
    pa_stream_unref(Retired);
  }
  Retired = Stream;
  Stream = nullptr;
  Corked = false;
}

// The synthesizer has gone quiet. On PulseAudio the stream goes: a corked
// one still holds the sink to its short latency, and the server then wakes
// hundreds of times a second for nothing; a new stream is up within a round
// trip. On PipeWire a corked stream costs nothing, and restarting it is
// quicker than making a new one. Either way nothing audible is lost: what is
// still queued is quiet.
void TPulseSink::Pause() {
  Wanted = false;
  if (!OnPipeWire) {
    DropStream();
    return;
  }
  Buffer.Stopped();
  Corked = true;
  pa_operation* operation = pa_stream_cork(Stream, 1, nullptr, nullptr);
  if (operation != nullptr) pa_operation_unref(operation);
  // The next note then starts at the head of the queue, not behind the quiet
  // tail.
  operation = pa_stream_flush(Stream, nullptr, nullptr);
  if (operation != nullptr) pa_operation_unref(operation);
}

void TPulseSink::ApplyBufferTarget() {
  if (Stream == nullptr || pa_stream_get_state(Stream) != PA_STREAM_READY) {
    return;
  }
  // Grown, the server asks at once for the difference; shrunk, it asks for
  // less until the queue is down to the new length. Nothing queued is
  // dropped or played twice, so the change makes no click.
  const pa_buffer_attr attributes = Attributes();
  pa_operation* operation = pa_stream_set_buffer_attr(Stream, &attributes, nullptr, nullptr);
  if (operation != nullptr) pa_operation_unref(operation);
}

void TPulseSink::Wake() {
  const std::uint64_t one = 1;
  // A full counter still wakes the loop: nothing to do when this fails.
  [[maybe_unused]] const ssize_t written = write(WakeFd, &one, sizeof one);
}

void TPulseSink::Fill(std::size_t bytes) {
  // A corked stream waits for the next note to render anything.
  if (Corked) {
    return;
  }
  if (Buffer.Tick()) {
    ApplyBufferTarget();
  }
  while (bytes > 0 && Stream != nullptr && !Corked) {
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
      Pause();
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
  Wanted = true;
  if (Context == nullptr) {
    // The server is away: look for it now rather than at the next retry.
    Connect();
    return;
  }
  if (pa_context_get_state(Context) != PA_CONTEXT_READY) {
    return;
  }
  if (Stream == nullptr) {
    CreateStream();
  } else if (Corked) {
    Corked = false;
    Buffer.Playing();
    // The queue was flushed: fill it with the new note at its head before
    // the stream runs again.
    const std::size_t writable = pa_stream_writable_size(Stream);
    if (writable != static_cast<std::size_t>(-1)) Fill(writable);
    pa_operation* operation = pa_stream_cork(Stream, 0, nullptr, nullptr);
    if (operation != nullptr) pa_operation_unref(operation);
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

void TPulseSink::OnContextState(pa_context* context, void* self) {
  auto& sink = *static_cast<TPulseSink*>(self);
  pa_threaded_mainloop_signal(sink.Loop, 0);
  if (context != sink.Context) {
    return;
  }
  const pa_context_state_t state = pa_context_get_state(context);
  if (state == PA_CONTEXT_READY) {
    pa_operation* operation = pa_context_get_server_info(context, OnServerInfo, self);
    if (operation != nullptr) pa_operation_unref(operation);
  }
  // Until Start has returned, it handles the first connection itself.
  if (!sink.Started) {
    return;
  }
  if (state == PA_CONTEXT_READY) {
    if (sink.Wanted && sink.Stream == nullptr) sink.CreateStream();
  } else if (!PA_CONTEXT_IS_GOOD(state)) {
    sink.LoseContext();
  }
}

void TPulseSink::OnServerInfo(pa_context*, const pa_server_info* info, void* self) {
  // pipewire-pulse names itself "PulseAudio (on PipeWire 0.3.65)".
  if (info != nullptr && info->server_name != nullptr) {
    static_cast<TPulseSink*>(self)->OnPipeWire = std::strstr(info->server_name, "PipeWire") != nullptr;
  }
}

void TPulseSink::OnStreamState(pa_stream* stream, void* self) {
  auto& sink = *static_cast<TPulseSink*>(self);
  // A stream the server ended while its context lives (it moved us off a
  // sink that vanished) is let go; if sound is wanted, a new one is tried
  // at the next note or retry.
  if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
    sink.DropStream();
    if (sink.Wanted) sink.ScheduleRetry();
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

// The sink played the stream dry: the machine was later than the buffer is
// long. A longer one rides out the next such delay.
void TPulseSink::OnUnderflow(pa_stream*, void* self) {
  auto& sink = *static_cast<TPulseSink*>(self);
  if (sink.Buffer.Underrun()) sink.ApplyBufferTarget();
}

void TPulseSink::OnWake(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* self) {
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t read_ = read(fd, &count, sizeof count);
  static_cast<TPulseSink*>(self)->Resume();
}

void TPulseSink::OnRetry(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
  auto& sink = *static_cast<TPulseSink*>(self);
  if (sink.Context == nullptr) {
    sink.Connect();
  } else if (sink.Wanted && sink.Stream == nullptr && pa_context_get_state(sink.Context) == PA_CONTEXT_READY) {
    sink.CreateStream();
  }
}

}  // namespace

std::unique_ptr<TAudioSink> CreatePulseSink(std::chrono::microseconds latency) {
  return std::make_unique<TPulseSink>(latency);
}

}  // namespace velmora::midi
