// The synthesizer's stream on PulseAudio. Over 400 lines, and whole: the
// connection, the stream, its pause, its adaptive buffer and the reconnection
// are callbacks of one server library that share one state.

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

#include "midi/synth/sinks/AdaptiveBuffer.h"
#include "midi/synth/sinks/PulseSink.h"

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

class TPulseSink final : public TAudioSink {
 public:
  explicit TPulseSink(std::chrono::microseconds latency)
      : wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), buffer_(TAdaptiveBuffer::SteadyNow, latency) {}
  ~TPulseSink() override;

  TPulseSink(const TPulseSink&) = delete;
  TPulseSink& operator=(const TPulseSink&) = delete;

  bool Start(int sampleRate, TRender render) override;
  void Wake() override;
  int SampleRate() const override { return static_cast<int>(spec_.rate); }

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

  const int wakeFd_;
  TRender render_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  // A context lost inside one of its own callbacks, unreferenced later.
  pa_context* retiredContext_ = nullptr;
  pa_sample_spec spec_{};
  TAdaptiveBuffer buffer_;
  // Start has succeeded: from then on a lost server is looked for again.
  bool started_ = false;
  // PipeWire's pulse server, where a corked stream costs nothing.
  bool onPipeWire_ = false;
  // A note asked for sound and the synthesizer has not gone quiet since:
  // whatever happens to the stream meanwhile, one should play.
  bool wanted_ = false;
  // The stream; on PulseAudio none while paused, on PipeWire a corked one.
  pa_stream* stream_ = nullptr;
  bool corked_ = false;
  // A stream let go of inside its own callback, unreferenced later.
  pa_stream* retired_ = nullptr;
  pa_io_event* wakeEvent_ = nullptr;
  pa_time_event* retryEvent_ = nullptr;
  bool raised_ = false;
};

TPulseSink::~TPulseSink() {
  if (loop_ != nullptr) {
    pa_threaded_mainloop_lock(loop_);
    DropStream();
    if (retired_ != nullptr) {
      pa_stream_unref(retired_);
      retired_ = nullptr;
    }
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    if (wakeEvent_ != nullptr) api->io_free(wakeEvent_);
    if (retryEvent_ != nullptr) api->time_free(retryEvent_);
    if (context_ != nullptr) {
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    ReleaseRetiredContext();
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
  }
  if (wakeFd_ >= 0) {
    close(wakeFd_);
  }
}

bool TPulseSink::Start(int sampleRate, TRender render) {
  if (loop_ != nullptr || wakeFd_ < 0) {
    return false;
  }
  render_ = std::move(render);
  spec_ = {PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(sampleRate), kChannels};
  loop_ = pa_threaded_mainloop_new();
  if (loop_ == nullptr) {
    return false;
  }
  pa_threaded_mainloop_set_name(loop_, "velmora-audio");
  if (pa_threaded_mainloop_start(loop_) < 0) {
    return false;
  }
  pa_threaded_mainloop_lock(loop_);
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
  retryEvent_ = api->time_new(api, nullptr, OnRetry, this);
  // Without a server at start the synthesizer plays elsewhere; a server
  // that goes away later is waited for.
  if (retryEvent_ != nullptr) {
    Connect();
    started_ = context_ != nullptr && WaitForContext();
  }
  if (started_) {
    // No stream until the first note. A Wake() that came before this is
    // still counted in the eventfd, so it fires at once.
    wakeEvent_ = api->io_new(api, wakeFd_, PA_IO_EVENT_INPUT, OnWake, this);
    started_ = wakeEvent_ != nullptr;
  }
  pa_threaded_mainloop_unlock(loop_);
  return started_;
}

// Starts connecting. A connection that fails, at once or later, is let go,
// and once started another is tried a little later.
void TPulseSink::Connect() {
  ReleaseRetiredContext();
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Velmora");
  if (context_ == nullptr) {
    if (started_) ScheduleRetry();
    return;
  }
  onPipeWire_ = false;
  pa_context_set_state_callback(context_, OnContextState, this);
  // Never start a server of our own. The state callback may already have
  // let the context go when this returns.
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 && context_ != nullptr) {
    LoseContext();
  }
}

void TPulseSink::ReleaseRetiredContext() {
  if (retiredContext_ != nullptr) {
    pa_context_unref(retiredContext_);
    retiredContext_ = nullptr;
  }
}

bool TPulseSink::WaitForContext() {
  for (;;) {
    const pa_context_state_t state = pa_context_get_state(context_);
    if (state == PA_CONTEXT_READY) return true;
    if (!PA_CONTEXT_IS_GOOD(state)) return false;
    pa_threaded_mainloop_wait(loop_);
  }
}

// The server went away (or restarted). Its streams are gone with it; the
// keys keep working meanwhile, and a note that comes while it is away plays
// once it is back.
void TPulseSink::LoseContext() {
  DropStream();
  pa_context_set_state_callback(context_, nullptr, nullptr);
  pa_context_disconnect(context_);
  ReleaseRetiredContext();
  retiredContext_ = context_;
  context_ = nullptr;
  if (started_) ScheduleRetry();
}

void TPulseSink::ScheduleRetry() {
  timeval when{};
  pa_timeval_add(pa_gettimeofday(&when), kRetryUs);
  pa_threaded_mainloop_get_api(loop_)->time_restart(retryEvent_, &when);
}

pa_buffer_attr TPulseSink::Attributes() const {
  const auto target = buffer_.Target();
  const auto request = std::max(kShortestRequest, target / kRequestsPerBuffer);
  pa_buffer_attr attributes{};
  attributes.maxlength = static_cast<std::uint32_t>(-1);
  attributes.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(static_cast<pa_usec_t>(target.count()), &spec_));
  attributes.prebuf = static_cast<std::uint32_t>(-1);
  attributes.minreq = static_cast<std::uint32_t>(pa_usec_to_bytes(static_cast<pa_usec_t>(request.count()), &spec_));
  attributes.fragsize = static_cast<std::uint32_t>(-1);
  return attributes;
}

// A stream starts at the buffer the last one had learnt.
void TPulseSink::CreateStream() {
  pa_proplist* properties = pa_proplist_new();
  pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "music");
  stream_ = pa_stream_new_with_proplist(context_, "Synthesizer", &spec_, nullptr, properties);
  pa_proplist_free(properties);
  if (stream_ == nullptr) {
    return;
  }
  corked_ = false;
  pa_stream_set_state_callback(stream_, OnStreamState, this);
  pa_stream_set_write_callback(stream_, OnWriteRequest, this);
  pa_stream_set_underflow_callback(stream_, OnUnderflow, this);
  // The tlength asked for is the whole way to the sink's output: the server
  // splits it between the sink's buffer and the stream's queue.
  // Playback starts once the first request is filled: with the new note at
  // its head.
  const pa_buffer_attr attributes = Attributes();
  if (pa_stream_connect_playback(stream_, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0) {
    DropStream();
    return;
  }
  buffer_.Playing();
}

void TPulseSink::DropStream() {
  buffer_.Stopped();
  if (stream_ == nullptr) {
    return;
  }
  pa_stream_set_write_callback(stream_, nullptr, nullptr);
  pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
  pa_stream_set_state_callback(stream_, nullptr, nullptr);
  pa_stream_disconnect(stream_);
  if (retired_ != nullptr) {
    pa_stream_unref(retired_);
  }
  retired_ = stream_;
  stream_ = nullptr;
  corked_ = false;
}

// The synthesizer has gone quiet. On PulseAudio the stream goes: a corked
// one still holds the sink to its short latency, and the server then wakes
// hundreds of times a second for nothing; a new stream is up within a round
// trip. On PipeWire a corked stream costs nothing, and restarting it is
// quicker than making a new one. Either way nothing audible is lost: what is
// still queued is quiet.
void TPulseSink::Pause() {
  wanted_ = false;
  if (!onPipeWire_) {
    DropStream();
    return;
  }
  buffer_.Stopped();
  corked_ = true;
  pa_operation* operation = pa_stream_cork(stream_, 1, nullptr, nullptr);
  if (operation != nullptr) pa_operation_unref(operation);
  // The next note then starts at the head of the queue, not behind the quiet
  // tail.
  operation = pa_stream_flush(stream_, nullptr, nullptr);
  if (operation != nullptr) pa_operation_unref(operation);
}

void TPulseSink::ApplyBufferTarget() {
  if (stream_ == nullptr || pa_stream_get_state(stream_) != PA_STREAM_READY) {
    return;
  }
  // Grown, the server asks at once for the difference; shrunk, it asks for
  // less until the queue is down to the new length. Nothing queued is
  // dropped or played twice, so the change makes no click.
  const pa_buffer_attr attributes = Attributes();
  pa_operation* operation = pa_stream_set_buffer_attr(stream_, &attributes, nullptr, nullptr);
  if (operation != nullptr) pa_operation_unref(operation);
}

void TPulseSink::Wake() {
  const std::uint64_t one = 1;
  // A full counter still wakes the loop: nothing to do when this fails.
  [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof one);
}

void TPulseSink::Fill(std::size_t bytes) {
  // A corked stream waits for the next note to render anything.
  if (corked_) {
    return;
  }
  if (buffer_.Tick()) {
    ApplyBufferTarget();
  }
  while (bytes > 0 && stream_ != nullptr && !corked_) {
    void* data = nullptr;
    std::size_t size = bytes;
    if (pa_stream_begin_write(stream_, &data, &size) < 0 || data == nullptr || size == 0) {
      return;
    }
    const std::size_t frameBytes = sizeof(float) * kChannels;
    size -= size % frameBytes;
    if (size == 0) {
      pa_stream_cancel_write(stream_);
      return;
    }
    const bool pause =
        render_(static_cast<float*>(data), static_cast<int>(size / frameBytes), static_cast<int>(spec_.rate));
    pa_stream_write(stream_, data, size, nullptr, 0, PA_SEEK_RELATIVE);
    bytes -= std::min(bytes, size);
    if (pause) {
      Pause();
    }
  }
}

void TPulseSink::Resume() {
  // Only here and in write requests is this surely the mainloop's thread.
  if (!raised_) {
    raised_ = true;
    RaiseThreadPriority();
  }
  if (retired_ != nullptr) {
    pa_stream_unref(retired_);
    retired_ = nullptr;
  }
  wanted_ = true;
  if (context_ == nullptr) {
    // The server is away: look for it now rather than at the next retry.
    Connect();
    return;
  }
  if (pa_context_get_state(context_) != PA_CONTEXT_READY) {
    return;
  }
  if (stream_ == nullptr) {
    CreateStream();
  } else if (corked_) {
    corked_ = false;
    buffer_.Playing();
    // The queue was flushed: fill it with the new note at its head before
    // the stream runs again.
    const std::size_t writable = pa_stream_writable_size(stream_);
    if (writable != static_cast<std::size_t>(-1)) Fill(writable);
    pa_operation* operation = pa_stream_cork(stream_, 0, nullptr, nullptr);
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
  pa_threaded_mainloop_signal(sink.loop_, 0);
  if (context != sink.context_) {
    return;
  }
  const pa_context_state_t state = pa_context_get_state(context);
  if (state == PA_CONTEXT_READY) {
    pa_operation* operation = pa_context_get_server_info(context, OnServerInfo, self);
    if (operation != nullptr) pa_operation_unref(operation);
  }
  // Until Start has returned, it handles the first connection itself.
  if (!sink.started_) {
    return;
  }
  if (state == PA_CONTEXT_READY) {
    if (sink.wanted_ && sink.stream_ == nullptr) sink.CreateStream();
  } else if (!PA_CONTEXT_IS_GOOD(state)) {
    sink.LoseContext();
  }
}

void TPulseSink::OnServerInfo(pa_context*, const pa_server_info* info, void* self) {
  // pipewire-pulse names itself "PulseAudio (on PipeWire 0.3.65)".
  if (info != nullptr && info->server_name != nullptr) {
    static_cast<TPulseSink*>(self)->onPipeWire_ = std::strstr(info->server_name, "PipeWire") != nullptr;
  }
}

void TPulseSink::OnStreamState(pa_stream* stream, void* self) {
  auto& sink = *static_cast<TPulseSink*>(self);
  // A stream the server ended while its context lives (it moved us off a
  // sink that vanished) is let go; if sound is wanted, a new one is tried
  // at the next note or retry.
  if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
    sink.DropStream();
    if (sink.wanted_) sink.ScheduleRetry();
  }
}

void TPulseSink::OnWriteRequest(pa_stream*, std::size_t bytes, void* self) {
  auto& sink = *static_cast<TPulseSink*>(self);
  if (!sink.raised_) {
    sink.raised_ = true;
    RaiseThreadPriority();
  }
  sink.Fill(bytes);
}

// The sink played the stream dry: the machine was later than the buffer is
// long. A longer one rides out the next such delay.
void TPulseSink::OnUnderflow(pa_stream*, void* self) {
  auto& sink = *static_cast<TPulseSink*>(self);
  if (sink.buffer_.Underrun()) sink.ApplyBufferTarget();
}

void TPulseSink::OnWake(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* self) {
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t drained = read(fd, &count, sizeof count);
  static_cast<TPulseSink*>(self)->Resume();
}

void TPulseSink::OnRetry(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
  auto& sink = *static_cast<TPulseSink*>(self);
  if (sink.context_ == nullptr) {
    sink.Connect();
  } else if (sink.wanted_ && sink.stream_ == nullptr && pa_context_get_state(sink.context_) == PA_CONTEXT_READY) {
    sink.CreateStream();
  }
}

}  // namespace

std::unique_ptr<TAudioSink> CreatePulseSink(std::chrono::microseconds latency) {
  return std::make_unique<TPulseSink>(latency);
}

}  // namespace velmora::midi
