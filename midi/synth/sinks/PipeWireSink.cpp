// The synthesizer's stream on PipeWire. Over 400 lines, and whole: the
// connection, the stream, its pause, its adaptive buffer and the reconnection
// are callbacks of one server library that share one state.

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "midi/synth/sinks/AdaptiveBuffer.h"
#include "midi/synth/sinks/PipeWireServer.h"
#include "midi/synth/sinks/PipeWireSink.h"

namespace velmora::midi {

namespace {

constexpr int kChannels = 2;
constexpr std::uint32_t kFrameBytes = sizeof(float) * kChannels;
// While the server is gone, how often to look for it again.
constexpr std::chrono::seconds kRetry{1};
// How long Start waits for the server to list its objects.
constexpr int kAnswerSeconds = 2;

std::uint64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec);
}

timespec AsTimespec(std::chrono::nanoseconds span) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span);
  return {static_cast<time_t>(seconds.count()), static_cast<long>((span - seconds).count())};
}

// A stream of PipeWire's own. Through pipewire-pulse a stream's request can
// go no lower than its pulse.min.req and is queued three times over,
// whatever the client asks; here the buffer is the node latency, and the
// graph runs a quantum of at most the shortest latency its running nodes ask
// (by default the largest power of two not above it). The stream renders in
// the cycle that plays its frames, so a key sounds within the rest of the
// cycle it came in plus one quantum.
//
// Idle, the stream is inactive rather than gone: it is out of the graph's
// cycles and costs nothing, and activating it joins the next cycle without
// a new negotiation. Nothing renders meanwhile, so the first frames played
// are the new note's.
//
// Threads: the thread loop runs the connection, the stream's state and every
// change asked of the stream; the graph's data thread calls Process, which
// alone renders and alone drives the adaptive buffer. They meet in atomics
// and events (eventfd writes), so the data thread never waits for a lock.
class TPipeWireSink final : public TAudioSink {
 public:
  explicit TPipeWireSink(std::chrono::microseconds latency);
  ~TPipeWireSink() override;

  TPipeWireSink(const TPipeWireSink&) = delete;
  TPipeWireSink& operator=(const TPipeWireSink&) = delete;

  bool Start(int sampleRate, TRender render) override;
  void Wake() override;
  int SampleRate() const override { return rate_; }

 private:
  // On the thread loop, or with its lock held.
  bool Connect();
  bool HasAudioSink();
  void Disconnect();
  void CreateStream();
  void DropStream();
  void ScheduleRetry(std::chrono::nanoseconds after);
  void RetryAfterLoss();
  void Resume();
  void PauseIfStillQuiet();
  void ApplyLatency();
  // On the data thread.
  void Process();
  void CheckLate(std::uint64_t doneNs);

  static void OnProcess(void* self) { static_cast<TPipeWireSink*>(self)->Process(); }
  static void OnStreamState(void* self, pw_stream_state old, pw_stream_state state, const char* error);
  static void OnIoChanged(void* self, std::uint32_t id, void* area, std::uint32_t size);
  static void OnCoreError(void* self, std::uint32_t id, int seq, int res, const char* message);
  static void OnCoreDone(void* self, std::uint32_t id, int seq);
  static void OnGlobal(void* self, std::uint32_t id, std::uint32_t permissions, const char* type, std::uint32_t version,
                       const spa_dict* props);
  static void OnWake(void* self, int fd, std::uint32_t mask);
  static void OnQuiet(void* self, std::uint64_t) { static_cast<TPipeWireSink*>(self)->PauseIfStillQuiet(); }
  static void OnLatency(void* self, std::uint64_t) { static_cast<TPipeWireSink*>(self)->ApplyLatency(); }
  static void OnRetry(void* self, std::uint64_t expirations);
  static const pw_stream_events& StreamEvents();
  static const pw_core_events& CoreEvents();
  static const pw_registry_events& RegistryEvents();

  const int wakeFd_;
  TRender render_;
  int rate_ = 0;
  // The user's PIPEWIRE_LATENCY: it stands for the whole latency, so the
  // buffer's figure never replaces it.
  std::string userLatency_;
  pw_thread_loop* loop_ = nullptr;
  pw_context* context_ = nullptr;
  pw_core* core_ = nullptr;
  spa_hook coreListener_{};
  pw_registry* registry_ = nullptr;
  spa_hook registryListener_{};
  int syncSeq_ = -1;
  bool synced_ = false;
  bool sawAudioSink_ = false;
  pw_stream* stream_ = nullptr;
  spa_hook streamListener_{};
  spa_source* wakeSource_ = nullptr;
  spa_source* quietSource_ = nullptr;
  spa_source* latencySource_ = nullptr;
  spa_source* retrySource_ = nullptr;
  // Start has succeeded: from then on a lost server is looked for again.
  bool started_ = false;
  // The server is gone, or the stream failed: both are made again from the
  // retry timer, never inside the callback that told.
  bool coreLost_ = false;
  bool streamFailed_ = false;
  // A note asked for sound and the synthesizer has not gone quiet since.
  bool wanted_ = false;
  // What was last asked of the stream.
  bool active_ = false;

  // Set by Wake, taken by the data thread: render from the next cycle on.
  std::atomic<bool> wakeRequested_{false};
  // Written by the data thread: the synthesizer went quiet and renders
  // nothing until the next Wake.
  std::atomic<bool> quiet_{true};
  // The buffer the data thread wants, in microseconds, for the thread loop
  // to ask of the node.
  std::atomic<std::int64_t> wantedLatencyUs_{0};
  // The graph's position, handed over by the stream on another thread.
  std::atomic<spa_io_position*> position_{nullptr};

  // The data thread's own.
  TAdaptiveBuffer buffer_;
  // The position the last cycle was read from, and that cycle.
  spa_io_position* lastIo_ = nullptr;
  bool hasLastCycle_ = false;
  std::uint64_t lastPosition_ = 0;
  std::uint64_t lastDuration_ = 0;
};

TPipeWireSink::TPipeWireSink(std::chrono::microseconds latency)
    : wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), buffer_(TAdaptiveBuffer::SteadyNow, latency) {
  if (const char* user = std::getenv("PIPEWIRE_LATENCY"); user != nullptr && *user != '\0') userLatency_ = user;
  wantedLatencyUs_.store(buffer_.Target().count(), std::memory_order_relaxed);
}

TPipeWireSink::~TPipeWireSink() {
  if (loop_ != nullptr) {
    pw_thread_loop_lock(loop_);
    DropStream();
    Disconnect();
    pw_loop* loop = pw_thread_loop_get_loop(loop_);
    for (spa_source* source : {wakeSource_, quietSource_, latencySource_, retrySource_}) {
      if (source != nullptr) pw_loop_destroy_source(loop, source);
    }
    pw_thread_loop_unlock(loop_);
    pw_thread_loop_stop(loop_);
    if (context_ != nullptr) pw_context_destroy(context_);
    pw_thread_loop_destroy(loop_);
  }
  if (wakeFd_ >= 0) close(wakeFd_);
}

const pw_stream_events& TPipeWireSink::StreamEvents() {
  static const pw_stream_events events = [] {
    pw_stream_events made{};
    made.version = PW_VERSION_STREAM_EVENTS;
    made.state_changed = OnStreamState;
    made.io_changed = OnIoChanged;
    made.process = OnProcess;
    return made;
  }();
  return events;
}

const pw_core_events& TPipeWireSink::CoreEvents() {
  static const pw_core_events events = [] {
    pw_core_events made{};
    made.version = PW_VERSION_CORE_EVENTS;
    made.done = OnCoreDone;
    made.error = OnCoreError;
    return made;
  }();
  return events;
}

const pw_registry_events& TPipeWireSink::RegistryEvents() {
  static const pw_registry_events events = [] {
    pw_registry_events made{};
    made.version = PW_VERSION_REGISTRY_EVENTS;
    made.global = OnGlobal;
    return made;
  }();
  return events;
}

bool TPipeWireSink::Start(int sampleRate, TRender render) {
  if (loop_ != nullptr || wakeFd_ < 0) return false;
  pw_init(nullptr, nullptr);
  render_ = std::move(render);
  rate_ = sampleRate;
  loop_ = pw_thread_loop_new("velmora-audio", nullptr);
  if (loop_ == nullptr) return false;
  pw_loop* loop = pw_thread_loop_get_loop(loop_);
  // client-rt.conf gives the data thread a real-time priority where the
  // system allows it, as the server's own threads have.
  context_ = pw_context_new(loop, pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
  if (context_ == nullptr) context_ = pw_context_new(loop, nullptr, 0);
  if (context_ == nullptr || pw_thread_loop_start(loop_) < 0) return false;
  pw_thread_loop_lock(loop_);
  wakeSource_ = pw_loop_add_io(loop, wakeFd_, SPA_IO_IN, false, OnWake, this);
  quietSource_ = pw_loop_add_event(loop, OnQuiet, this);
  latencySource_ = pw_loop_add_event(loop, OnLatency, this);
  retrySource_ = pw_loop_add_timer(loop, OnRetry, this);
  // Only a server that plays sound counts: a PipeWire that serves only
  // screen sharing beside PulseAudio has no audio sink, and the stream would
  // go nowhere.
  bool ready = wakeSource_ != nullptr && quietSource_ != nullptr && latencySource_ != nullptr &&
               retrySource_ != nullptr && Connect() && HasAudioSink();
  if (ready) {
    // The stream is made now, inactive: the first note only activates it.
    CreateStream();
    ready = stream_ != nullptr;
  }
  started_ = ready;
  if (!ready) Disconnect();
  pw_thread_loop_unlock(loop_);
  return ready;
}

bool TPipeWireSink::Connect() {
  coreLost_ = false;
  core_ = pw_context_connect(context_, nullptr, 0);
  if (core_ == nullptr) return false;
  pw_core_add_listener(core_, &coreListener_, &CoreEvents(), this);
  return true;
}

// Lists the server's objects once and waits for the end of the list.
bool TPipeWireSink::HasAudioSink() {
  registry_ = pw_core_get_registry(core_, PW_VERSION_REGISTRY, 0);
  if (registry_ == nullptr) return false;
  pw_registry_add_listener(registry_, &registryListener_, &RegistryEvents(), this);
  synced_ = false;
  syncSeq_ = pw_core_sync(core_, PW_ID_CORE, 0);
  while (!synced_ && !coreLost_) {
    if (pw_thread_loop_timed_wait(loop_, kAnswerSeconds) != 0) break;
  }
  spa_hook_remove(&registryListener_);
  pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
  registry_ = nullptr;
  return synced_ && sawAudioSink_ && !coreLost_;
}

void TPipeWireSink::Disconnect() {
  if (core_ == nullptr) return;
  spa_hook_remove(&coreListener_);
  pw_core_disconnect(core_);
  core_ = nullptr;
}

void TPipeWireSink::CreateStream() {
  const std::string latency =
      userLatency_.empty() ? NodeLatency(std::chrono::microseconds(wantedLatencyUs_.load()), rate_) : userLatency_;
  pw_properties* properties =
      pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_MEDIA_ROLE, "Music",
                        PW_KEY_MEDIA_NAME, "Synthesizer", PW_KEY_APP_NAME, "Velmora", PW_KEY_NODE_NAME, "velmora",
                        PW_KEY_NODE_LATENCY, latency.c_str(), nullptr);
  stream_ = pw_stream_new(core_, "Synthesizer", properties);
  if (stream_ == nullptr) return;
  pw_stream_add_listener(stream_, &streamListener_, &StreamEvents(), this);
  std::uint8_t podBuffer[512];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(podBuffer, sizeof podBuffer);
  spa_audio_info_raw info{};
  info.format = SPA_AUDIO_FORMAT_F32;
  info.rate = static_cast<std::uint32_t>(rate_);
  info.channels = kChannels;
  info.position[0] = SPA_AUDIO_CHANNEL_FL;
  info.position[1] = SPA_AUDIO_CHANNEL_FR;
  const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
  // Inactive until a note wants sound; the data thread renders exactly what
  // each cycle asks for.
  active_ = wanted_;
  const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                                  PW_STREAM_FLAG_RT_PROCESS | (active_ ? 0 : PW_STREAM_FLAG_INACTIVE));
  streamFailed_ = false;
  if (pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) < 0) DropStream();
}

void TPipeWireSink::DropStream() {
  if (stream_ == nullptr) return;
  spa_hook_remove(&streamListener_);
  // Destroyed, the stream is off the data thread: its position goes too.
  pw_stream_destroy(stream_);
  stream_ = nullptr;
  position_.store(nullptr, std::memory_order_release);
  active_ = false;
}

void TPipeWireSink::ScheduleRetry(std::chrono::nanoseconds after) {
  timespec when = AsTimespec(after);
  pw_loop_update_timer(pw_thread_loop_get_loop(loop_), retrySource_, &when, nullptr, false);
}

// At once if a note waits, else within the retry period.
void TPipeWireSink::RetryAfterLoss() { ScheduleRetry(wanted_ ? std::chrono::nanoseconds(1) : kRetry); }

void TPipeWireSink::Wake() {
  wakeRequested_.store(true, std::memory_order_release);
  const std::uint64_t one = 1;
  // A full counter still wakes the loop: nothing to do when this fails.
  [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof one);
}

void TPipeWireSink::Resume() {
  wanted_ = true;
  if (core_ == nullptr || coreLost_ || stream_ == nullptr || streamFailed_) {
    // The server or the stream is away: make them now rather than at the
    // next retry.
    ScheduleRetry(std::chrono::nanoseconds(1));
    return;
  }
  if (!active_) {
    active_ = true;
    pw_stream_set_active(stream_, true);
  }
}

// The data thread saw the synthesizer go quiet. An inactive stream is left
// out of the graph's cycles, so an idle synthesizer costs no CPU anywhere;
// a Wake that came meanwhile keeps it running.
void TPipeWireSink::PauseIfStillQuiet() {
  if (!quiet_.load(std::memory_order_acquire) || wakeRequested_.load(std::memory_order_acquire)) return;
  wanted_ = false;
  if (stream_ == nullptr || !active_) return;
  active_ = false;
  pw_stream_set_active(stream_, false);
  // What is still queued is quiet: the next note starts at the head.
  pw_stream_flush(stream_, false);
}

void TPipeWireSink::ApplyLatency() {
  if (stream_ == nullptr || !userLatency_.empty()) return;
  const std::string latency = NodeLatency(std::chrono::microseconds(wantedLatencyUs_.load()), rate_);
  const spa_dict_item items[] = {SPA_DICT_ITEM_INIT(PW_KEY_NODE_LATENCY, latency.c_str())};
  const spa_dict dict = SPA_DICT_INIT(items, 1);
  pw_stream_update_properties(stream_, &dict);
}

void TPipeWireSink::Process() {
  pw_buffer* buffer = pw_stream_dequeue_buffer(stream_);
  if (buffer == nullptr) return;
  const TOutputPlane plane = OutputPlaneOf(*buffer->buffer, buffer->requested);
  if (plane.Plane == nullptr) {
    pw_stream_queue_buffer(stream_, buffer);
    return;
  }
  spa_data& data = *plane.Plane;
  const std::uint32_t frames = plane.Frames;
  auto* out = static_cast<float*>(data.data);
  if (wakeRequested_.exchange(false, std::memory_order_acq_rel) && quiet_.load(std::memory_order_relaxed)) {
    quiet_.store(false, std::memory_order_release);
    buffer_.Playing();
    hasLastCycle_ = false;
  }
  if (quiet_.load(std::memory_order_relaxed)) {
    // A cycle that came before the stream went inactive: silence, unrendered.
    std::memset(out, 0, frames * kFrameBytes);
  } else if (render_(out, static_cast<int>(frames), rate_)) {
    quiet_.store(true, std::memory_order_release);
    buffer_.Stopped();
    pw_loop_signal_event(pw_thread_loop_get_loop(loop_), quietSource_);
  }
  data.chunk->offset = 0;
  data.chunk->stride = static_cast<std::int32_t>(kFrameBytes);
  data.chunk->size = frames * kFrameBytes;
  pw_stream_queue_buffer(stream_, buffer);
  CheckLate(MonotonicNs());
}

// The graph runs dry when a cycle's frames are not ready by the next cycle:
// the stream finished after the driver's next wake-up, or a cycle went by
// without it. Either grows the buffer, which here is the quantum asked for.
void TPipeWireSink::CheckLate(std::uint64_t doneNs) {
  spa_io_position* position = position_.load(std::memory_order_acquire);
  if (position == nullptr || quiet_.load(std::memory_order_relaxed)) return;
  if (position != lastIo_) {
    lastIo_ = position;
    hasLastCycle_ = false;
  }
  const spa_io_clock& clock = position->clock;
  bool late = clock.next_nsec > 0 && doneNs > clock.next_nsec;
  if (hasLastCycle_ && clock.position > lastPosition_ + lastDuration_) late = true;
  hasLastCycle_ = true;
  lastPosition_ = clock.position;
  lastDuration_ = clock.duration;
  if ((late && buffer_.Underrun()) || buffer_.Tick()) {
    wantedLatencyUs_.store(buffer_.Target().count(), std::memory_order_release);
    pw_loop_signal_event(pw_thread_loop_get_loop(loop_), latencySource_);
  }
}

void TPipeWireSink::OnStreamState(void* self, pw_stream_state, pw_stream_state state, const char*) {
  auto& sink = *static_cast<TPipeWireSink*>(self);
  if (state == PW_STREAM_STATE_ERROR || (state == PW_STREAM_STATE_UNCONNECTED && sink.started_)) {
    // Made again from the retry timer.
    sink.streamFailed_ = true;
    sink.RetryAfterLoss();
  }
}

void TPipeWireSink::OnIoChanged(void* self, std::uint32_t id, void* area, std::uint32_t size) {
  auto& sink = *static_cast<TPipeWireSink*>(self);
  if (id == SPA_IO_Position) {
    auto* position = area != nullptr && size >= sizeof(spa_io_position) ? static_cast<spa_io_position*>(area) : nullptr;
    sink.position_.store(position, std::memory_order_release);
  }
}

void TPipeWireSink::OnCoreError(void* self, std::uint32_t id, int, int res, const char*) {
  auto& sink = *static_cast<TPipeWireSink*>(self);
  // The connection broke: the server went away or restarted.
  if (id == PW_ID_CORE && res == -EPIPE) {
    sink.coreLost_ = true;
    pw_thread_loop_signal(sink.loop_, false);
    if (sink.started_) sink.RetryAfterLoss();
  }
}

void TPipeWireSink::OnCoreDone(void* self, std::uint32_t id, int seq) {
  auto& sink = *static_cast<TPipeWireSink*>(self);
  if (id == PW_ID_CORE && seq == sink.syncSeq_) {
    sink.synced_ = true;
    pw_thread_loop_signal(sink.loop_, false);
  }
}

void TPipeWireSink::OnGlobal(void* self, std::uint32_t, std::uint32_t, const char* type, std::uint32_t,
                             const spa_dict* props) {
  auto& sink = *static_cast<TPipeWireSink*>(self);
  if (props == nullptr || std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0) return;
  const char* mediaClass = spa_dict_lookup(props, PW_KEY_MEDIA_CLASS);
  if (mediaClass != nullptr && std::strcmp(mediaClass, "Audio/Sink") == 0) sink.sawAudioSink_ = true;
}

void TPipeWireSink::OnWake(void* self, int fd, std::uint32_t) {
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t drained = read(fd, &count, sizeof count);
  static_cast<TPipeWireSink*>(self)->Resume();
}

void TPipeWireSink::OnRetry(void* self, std::uint64_t) {
  auto& sink = *static_cast<TPipeWireSink*>(self);
  if (sink.core_ == nullptr || sink.coreLost_) {
    sink.DropStream();
    sink.Disconnect();
    if (!sink.Connect()) {
      sink.ScheduleRetry(kRetry);
      return;
    }
    sink.CreateStream();
  } else if (sink.stream_ == nullptr || sink.streamFailed_) {
    sink.DropStream();
    sink.CreateStream();
  }
  if (sink.stream_ == nullptr) sink.ScheduleRetry(kRetry);
}

}  // namespace

TOutputPlane OutputPlaneOf(const spa_buffer& buffer, std::uint64_t requested) {
  if (buffer.n_datas == 0 || buffer.datas == nullptr) return {};
  spa_data& data = buffer.datas[0];
  if (data.data == nullptr || data.chunk == nullptr) return {};
  std::uint32_t frames = data.maxsize / kFrameBytes;
  if (requested > 0 && requested < frames) frames = static_cast<std::uint32_t>(requested);
  return {&data, frames};
}

std::unique_ptr<TAudioSink> CreatePipeWireSink(std::chrono::microseconds latency) {
  return std::make_unique<TPipeWireSink>(latency);
}

}  // namespace velmora::midi
