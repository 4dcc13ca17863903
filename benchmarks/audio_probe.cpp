// Helper of audio.sh: records the null sink's monitor with arrival times,
// plays keys into the window through XTest with the times they were sent,
// and finds onsets and gaps in the recording. All times are CLOCK_MONOTONIC
// nanoseconds, shared by every process on the machine. One file, though
// long: one subcommand per measurement, all on the same clock and recording.
//
//   audio_probe record SOURCE PREFIX     until SIGTERM: PREFIX.raw (s16le
//                                        stereo 48 kHz), PREFIX.times
//   audio_probe keys N HOLD_MS GAP_MIN_MS GAP_MAX_MS KEY
//                                        N presses of KEY into the focused
//                                        window; prints "ns down" / "ns up"
//   audio_probe hold SECONDS KEY         one press held SECONDS
//   audio_probe launch SECONDS PROGRAM ARGS...
//                                        execs PROGRAM, presses c as soon as
//                                        its window is viewable and holds it
//                                        SECONDS; prints "ns exec", "ns down",
//                                        "ns up", then ends it with ctrl+q
//   audio_probe onsets PREFIX EVENTS     per "down" in EVENTS, the ms from it
//                                        to the onset in the recording
//   audio_probe gaps PREFIX FROM_NS TO_NS [STALLS]
//                                        runs of exact silence (>= 16 frames
//                                        on both channels) from 0.3 s after
//                                        the first attack at or after FROM_NS
//                                        to TO_NS:
//                                        "count silent_ms span_ms in_stalls"
//                                        ("nan" when nothing sounded within
//                                        3 s),
//                                        the last: how many began during (or
//                                        within 30 ms of) a stall in STALLS;
//                                        with AUDIO_GAPS_LIST set, each gap
//                                        on stderr
//   audio_probe wake SECONDS [STALLS]    on each processor, sleeps of 5 ms
//                                        with real-time priority where
//                                        allowed, as the sound server's
//                                        threads have, each followed by a
//                                        fixed piece of work; prints how many
//                                        woke over 5 and over 15 ms late, the
//                                        latest, and the stalls (work 20
//                                        times slower, or a wake over 5 ms
//                                        late): "over5 over15 worst_ms
//                                        stalls"; writes the stalls to STALLS
//   audio_probe tone SECONDS             a 440 Hz sine, s16le stereo 48 kHz,
//                                        on stdout: what a plain stream
//                                        (pacat) plays as a control
//   audio_probe now                      the clock, for events of a script
//   audio_probe jackrecord PREFIX        until SIGTERM, as record, what every
//                                        port connected to the JACK server's
//                                        system:playback_1 and _2 plays,
//                                        followed as ports come and go; a
//                                        cycle's time is when the recorder
//                                        ran in it (a build with JACK only)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#if defined(VELMORA_HAVE_JACK)
#include <jack/jack.h>
#include <jack/ringbuffer.h>
#endif
#include <pulse/pulseaudio.h>
#include <sched.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int kRate = 48000;
volatile sig_atomic_t gStop = 0;

std::int64_t Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

void SleepMs(double ms) {
  const std::int64_t until = Now() + static_cast<std::int64_t>(ms * 1e6);
  while (Now() < until) {
    const std::int64_t left = until - Now();
    timespec t{static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
    nanosleep(&t, nullptr);
  }
}

struct TRecorder {
  FILE* Raw = nullptr;
  FILE* Times = nullptr;
  std::int64_t Frames = 0;
  bool Failed = false;
};

void OnRecorded(pa_stream* stream, std::size_t, void* data) {
  auto& recorder = *static_cast<TRecorder*>(data);
  const void* bytes = nullptr;
  std::size_t size = 0;
  while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &bytes, &size) == 0 && size > 0) {
    const std::int64_t at = Now();
    const std::int64_t frames = static_cast<std::int64_t>(size / 4);
    if (bytes != nullptr) {
      std::fwrite(bytes, size, 1, recorder.Raw);
    } else {
      // A hole: keep the frame count true.
      std::fprintf(stderr, "record: a hole of %zu frames\n", size / 4);
      std::vector<char> zeros(size, 0);
      std::fwrite(zeros.data(), size, 1, recorder.Raw);
    }
    // The time the fragment's first frame arrived: the lower envelope of
    // these maps frames to time.
    std::fprintf(recorder.Times, "%lld %lld\n", static_cast<long long>(at), static_cast<long long>(recorder.Frames));
    recorder.Frames += frames;
    pa_stream_drop(stream);
  }
}

// Records without asking for a latency of its own: a record stream that
// did (as pa_simple's do) would set the monitored sink's latency, and with
// it the buffer every stream on the sink gets.
int Record(const char* source, const std::string& prefix) {
  signal(SIGTERM, [](int) { gStop = 1; });
  signal(SIGINT, [](int) { gStop = 1; });
  TRecorder recorder;
  recorder.Raw = std::fopen((prefix + ".raw").c_str(), "wb");
  recorder.Times = std::fopen((prefix + ".times").c_str(), "w");
  pa_mainloop* loop = pa_mainloop_new();
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "audio_probe");
  pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
  while (pa_context_get_state(context) != PA_CONTEXT_READY) {
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) || pa_mainloop_iterate(loop, 1, nullptr) < 0) {
      std::fprintf(stderr, "record: no server\n");
      return 1;
    }
  }
  const pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 2};
  pa_stream* stream = pa_stream_new(context, "monitor", &spec, nullptr);
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(1000, &spec));
  pa_stream_set_read_callback(stream, OnRecorded, &recorder);
  pa_stream_connect_record(stream, source, &attr, PA_STREAM_NOFLAGS);
  while (!gStop) {
    if (pa_mainloop_iterate(loop, 1, nullptr) < 0) break;
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) break;
  }
  std::fclose(recorder.Raw);
  std::fclose(recorder.Times);
  pa_stream_disconnect(stream);
  pa_stream_unref(stream);
  pa_context_disconnect(context);
  pa_context_unref(context);
  pa_mainloop_free(loop);
  return 0;
}

#if defined(VELMORA_HAVE_JACK)
// What the process callback hands to the writing thread per cycle: its
// arrival time and frame count, then the frames as s16le stereo.
struct TJackCycle {
  std::int64_t At;
  std::uint32_t Frames;
};

struct TJackRecorder {
  jack_client_t* Client = nullptr;
  jack_port_t* Inputs[2] = {nullptr, nullptr};
  jack_ringbuffer_t* Ring = nullptr;
  std::vector<std::int16_t> Block;
};

int OnJackCycle(jack_nframes_t frames, void* data) {
  auto& recorder = *static_cast<TJackRecorder*>(data);
  const std::int64_t at = Now();
  const auto* left = static_cast<const float*>(jack_port_get_buffer(recorder.Inputs[0], frames));
  const auto* right = static_cast<const float*>(jack_port_get_buffer(recorder.Inputs[1], frames));
  const std::size_t bytes = sizeof(TJackCycle) + frames * 4;
  if (frames * 2 > recorder.Block.size() || jack_ringbuffer_write_space(recorder.Ring) < bytes) {
    std::fprintf(stderr, "jackrecord: a cycle of %u frames dropped\n", frames);
    return 0;
  }
  const auto sample = [](float value) {
    return static_cast<std::int16_t>(std::lround(std::clamp(value, -1.0f, 1.0f) * 32767.0f));
  };
  for (jack_nframes_t i = 0; i < frames; ++i) {
    recorder.Block[2 * i] = sample(left[i]);
    recorder.Block[2 * i + 1] = sample(right[i]);
  }
  const TJackCycle cycle{at, frames};
  jack_ringbuffer_write(recorder.Ring, reinterpret_cast<const char*>(&cycle), sizeof cycle);
  jack_ringbuffer_write(recorder.Ring, reinterpret_cast<const char*>(recorder.Block.data()), frames * 4);
  return 0;
}

// Connects every port that plays into system:playback_N, and is not yet
// connected to input N, to it.
void FollowPlayback(TJackRecorder& recorder) {
  for (int i = 0; i < 2; ++i) {
    const std::string playback = "system:playback_" + std::to_string(i + 1);
    jack_port_t* port = jack_port_by_name(recorder.Client, playback.c_str());
    if (port == nullptr) continue;
    const char** sources = jack_port_get_all_connections(recorder.Client, port);
    if (sources == nullptr) continue;
    for (const char** source = sources; *source != nullptr; ++source) {
      if (!jack_port_connected_to(recorder.Inputs[i], *source)) {
        jack_connect(recorder.Client, *source, jack_port_name(recorder.Inputs[i]));
      }
    }
    jack_free(sources);
  }
}

int JackRecord(const std::string& prefix) {
  signal(SIGTERM, [](int) { gStop = 1; });
  signal(SIGINT, [](int) { gStop = 1; });
  TJackRecorder recorder;
  recorder.Client = jack_client_open("velmora_audio_probe", JackNoStartServer, nullptr);
  if (recorder.Client == nullptr) {
    std::fprintf(stderr, "jackrecord: no server\n");
    return 1;
  }
  recorder.Block.resize(2 * 8192);
  recorder.Ring = jack_ringbuffer_create(1 << 22);
  for (int i = 0; i < 2; ++i) {
    recorder.Inputs[i] = jack_port_register(recorder.Client, i == 0 ? "in_left" : "in_right", JACK_DEFAULT_AUDIO_TYPE,
                                            JackPortIsInput, 0);
  }
  jack_set_process_callback(recorder.Client, OnJackCycle, &recorder);
  if (recorder.Ring == nullptr || recorder.Inputs[0] == nullptr || recorder.Inputs[1] == nullptr ||
      jack_activate(recorder.Client) != 0) {
    std::fprintf(stderr, "jackrecord: cannot record\n");
    return 1;
  }
  FILE* raw = std::fopen((prefix + ".raw").c_str(), "wb");
  FILE* times = std::fopen((prefix + ".times").c_str(), "w");
  std::int64_t frames = 0;
  std::vector<char> block(8192 * 4);
  const auto drain = [&] {
    TJackCycle cycle{};
    // A cycle is taken once its frames are all there too.
    while (jack_ringbuffer_peek(recorder.Ring, reinterpret_cast<char*>(&cycle), sizeof cycle) == sizeof cycle &&
           jack_ringbuffer_read_space(recorder.Ring) >= sizeof cycle + cycle.Frames * 4) {
      jack_ringbuffer_read_advance(recorder.Ring, sizeof cycle);
      jack_ringbuffer_read(recorder.Ring, block.data(), cycle.Frames * 4);
      std::fwrite(block.data(), cycle.Frames * 4, 1, raw);
      std::fprintf(times, "%lld %lld\n", static_cast<long long>(cycle.At), static_cast<long long>(frames));
      frames += cycle.Frames;
    }
  };
  while (!gStop) {
    FollowPlayback(recorder);
    drain();
    SleepMs(5);
  }
  jack_deactivate(recorder.Client);
  drain();
  jack_client_close(recorder.Client);
  jack_ringbuffer_free(recorder.Ring);
  std::fclose(raw);
  std::fclose(times);
  return 0;
}
#endif

struct TX {
  Display* Connection = XOpenDisplay(nullptr);
  KeyCode Code(const char* key) const { return XKeysymToKeycode(Connection, XStringToKeysym(key)); }
  // Waits until the server has taken the event: one only flushed is lost
  // now and then on a busy machine.
  void Key(KeyCode code, bool down) const {
    XTestFakeKeyEvent(Connection, code, down ? True : False, CurrentTime);
    XSync(Connection, False);
  }
};

int Keys(int count, double hold, double gapMin, double gapMax, const char* key) {
  TX x;
  if (x.Connection == nullptr) return 1;
  const KeyCode code = x.Code(key);
  std::mt19937 random(1234);
  std::uniform_real_distribution<double> gap(gapMin, gapMax);
  for (int i = 0; i < count; ++i) {
    XSync(x.Connection, False);
    const std::int64_t down = Now();
    x.Key(code, true);
    std::printf("%lld down\n", static_cast<long long>(down));
    SleepMs(hold);
    const std::int64_t up = Now();
    x.Key(code, false);
    std::printf("%lld up\n", static_cast<long long>(up));
    std::fflush(stdout);
    SleepMs(gap(random));
  }
  return 0;
}

// Whether a top-level window belongs to process `pid` (_NET_WM_PID).
bool OwnedBy(Display* display, Window window, pid_t pid) {
  const Atom wmPid = XInternAtom(display, "_NET_WM_PID", False);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  bool owned = false;
  if (XGetWindowProperty(display, window, wmPid, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) ==
          Success &&
      data != nullptr) {
    owned = items == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
    XFree(data);
  }
  return owned;
}

// Waits for a top-level window of process `pid` to be mapped (viewable:
// no window manager reparents it). Sleeps on the X connection rather than
// polling, so that the wait takes no CPU from the program being measured.
Window WaitForWindow(Display* display, pid_t pid, std::int64_t deadline) {
  const int fd = ConnectionNumber(display);
  while (Now() < deadline) {
    while (XPending(display) > 0) {
      XEvent event{};
      XNextEvent(display, &event);
      if (event.type == MapNotify && OwnedBy(display, event.xmap.window, pid)) return event.xmap.window;
    }
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd, &readable);
    timeval timeout{0, 100000};
    select(fd + 1, &readable, nullptr, nullptr, &timeout);
  }
  return 0;
}

int Launch(double seconds, char** program) {
  TX x;
  if (x.Connection == nullptr) return 1;
  const KeyCode c = x.Code("c");
  // Maps of top-level windows are reported from before the program starts.
  XSelectInput(x.Connection, DefaultRootWindow(x.Connection), SubstructureNotifyMask);
  XSync(x.Connection, False);
  const std::int64_t exec = Now();
  const pid_t child = fork();
  if (child == 0) {
    execv(program[0], program);
    _exit(127);
  }
  std::printf("%lld exec\n", static_cast<long long>(exec));
  const Window window = WaitForWindow(x.Connection, child, exec + 10'000'000'000);
  if (window == 0) {
    std::fprintf(stderr, "launch: no window\n");
    kill(child, SIGKILL);
    return 1;
  }
  XSetInputFocus(x.Connection, window, RevertToParent, CurrentTime);
  XSync(x.Connection, False);
  const std::int64_t down = Now();
  x.Key(c, true);
  std::printf("%lld down\n", static_cast<long long>(down));
  SleepMs(seconds * 1000);
  std::printf("%lld up\n", static_cast<long long>(Now()));
  x.Key(c, false);
  std::printf("%d pid\n", child);
  std::fflush(stdout);
  return 0;
}

struct TRecording {
  std::vector<std::int16_t> Samples;  // interleaved stereo
  // Per read: arrival time and the frame count before it.
  std::vector<std::pair<double, std::int64_t>> Reads;

  bool Load(const std::string& prefix) {
    std::ifstream raw(prefix + ".raw", std::ios::binary);
    raw.seekg(0, std::ios::end);
    Samples.resize(static_cast<std::size_t>(raw.tellg()) / 2);
    raw.seekg(0);
    raw.read(reinterpret_cast<char*>(Samples.data()), static_cast<std::streamsize>(Samples.size() * 2));
    std::ifstream times(prefix + ".times");
    long long at = 0, frames = 0;
    while (times >> at >> frames) Reads.emplace_back(static_cast<double>(at), frames);
    // Over two seconds of reads, whatever their size (PulseAudio's monitor
    // delivers a millisecond at a time, pipewire-pulse's a quantum).
    return Reads.size() > 2 && Reads.back().first - Reads.front().first > 2e9;
  }
  std::int64_t Frames() const { return static_cast<std::int64_t>(Samples.size() / 2); }
  // Time of frame 0 as seen around a moment: the earliest arrival, against
  // its frame count, of the reads within a second of it. Local, because the
  // monitor delivers frames again when the sink rewinds (it does so when a
  // stream starts or catches up after an underrun), which moves frame counts
  // against the clock; and a new recording first gets a backlog faster than
  // real time, so its first second is left out.
  double OriginAround(double ns) const {
    const double start = Reads.front().first + 1e9;
    double origin = 0;
    bool any = false;
    for (const auto& [at, frames] : Reads) {
      if (at < start || std::fabs(at - ns) > 1e9) continue;
      const double candidate = at - static_cast<double>(frames) * 1e9 / kRate;
      origin = any ? std::min(origin, candidate) : candidate;
      any = true;
    }
    return any ? origin : std::nan("");
  }
  std::int64_t FrameAt(double ns, double origin) const {
    return static_cast<std::int64_t>((ns - origin) * kRate / 1e9);
  }
  static double TimeOf(std::int64_t frame, double origin) { return origin + static_cast<double>(frame) * 1e9 / kRate; }
  int Level(std::int64_t frame) const {
    return std::max(std::abs(int{Samples[2 * frame]}), std::abs(int{Samples[2 * frame + 1]}));
  }
};

int Onsets(const std::string& prefix, const char* events) {
  TRecording recording;
  if (!recording.Load(prefix)) return 1;
  std::ifstream in(events);
  long long at = 0;
  std::string what;
  while (in >> at >> what) {
    if (what != "down") continue;
    const double origin = recording.OriginAround(static_cast<double>(at));
    const std::int64_t from = std::isnan(origin) ? -1 : recording.FrameAt(static_cast<double>(at), origin);
    if (from < 960 || from >= recording.Frames()) {
      std::printf("nan\n");
      continue;
    }
    // What still sounds of the last note, in the 20 ms before the press: a
    // new attack is well above it.
    int before = 0;
    for (std::int64_t f = from - 960; f < from; ++f) before = std::max(before, recording.Level(f));
    const int threshold = std::max(300, 4 * before);
    std::int64_t onset = -1;
    for (std::int64_t f = from; f < std::min(recording.Frames(), from + kRate); ++f) {
      if (recording.Level(f) > threshold) {
        onset = f;
        break;
      }
    }
    if (onset < 0) {
      std::printf("nan\n");
    } else {
      std::printf("%.3f\n", (TRecording::TimeOf(onset, origin) - static_cast<double>(at)) / 1e6);
    }
  }
  return 0;
}

int Gaps(const std::string& prefix, long long fromNs, long long toNs, const char* stallsPath) {
  TRecording recording;
  if (!recording.Load(prefix)) return 1;
  // Where the gap shows in the recording is known to a few milliseconds,
  // and the sink renders what it missed right after a stall.
  constexpr double kStallMarginNs = 30e6;
  std::vector<std::pair<double, double>> stalls;
  if (stallsPath != nullptr) {
    std::ifstream in(stallsPath);
    double first = 0, last = 0;
    while (in >> first >> last) stalls.emplace_back(first - kStallMarginNs, last + kStallMarginNs);
  }
  int inStalls = 0;
  // Gaps are counted in frames: where the span starts and ends needs no
  // better than a few milliseconds.
  const double origin = recording.OriginAround(static_cast<double>(fromNs));
  std::int64_t from = std::max<std::int64_t>(0, recording.FrameAt(static_cast<double>(fromNs), origin));
  // From 0.3 s after the attack: a stream may start later than the press.
  // A note that never sounded is no gap: "nan".
  std::int64_t attack = from;
  while (attack < recording.Frames() && attack < from + 3 * kRate && recording.Level(attack) <= 300) ++attack;
  if (attack >= recording.Frames() || attack >= from + 3 * kRate) {
    std::printf("nan\n");
    return 0;
  }
  from = attack + kRate * 3 / 10;
  const std::int64_t to =
      std::min(recording.Frames(),
               recording.FrameAt(static_cast<double>(toNs), recording.OriginAround(static_cast<double>(toNs))));
  // AUDIO_GAPS_LIST set: each gap's start and length on stderr as well.
  const bool list = std::getenv("AUDIO_GAPS_LIST") != nullptr;
  int count = 0;
  std::int64_t silent = 0, run = 0;
  for (std::int64_t f = from; f <= to; ++f) {
    if (f < to && recording.Level(f) == 0) {
      ++run;
      continue;
    }
    if (run >= 16) {
      ++count;
      silent += run;
      const double at = TRecording::TimeOf(f - run, origin);
      const bool stalled = std::any_of(stalls.begin(), stalls.end(),
                                       [at](const auto& stall) { return at >= stall.first && at <= stall.second; });
      inStalls += stalled ? 1 : 0;
      if (list) {
        std::fprintf(stderr, "gap at %.0f ns, %.1f ms%s\n", at, static_cast<double>(run) * 1000.0 / kRate,
                     stalled ? ", in a stall" : "");
      }
    }
    run = 0;
  }
  std::printf("%d %.1f %.1f %d\n", count, static_cast<double>(silent) * 1000.0 / kRate,
              static_cast<double>(to - from) * 1000.0 / kRate, inStalls);
  return 0;
}

// A fixed piece of work, a few tens of microseconds long.
std::uint64_t Work() {
  std::uint64_t x = 88172645463325252ull;
  for (int i = 0; i < 20000; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
  }
  return x;
}

struct TWakeResult {
  int Over5 = 0;
  int Over15 = 0;
  std::int64_t Worst = 0;
  // Stalled stretches, "start end" in ns.
  std::vector<std::pair<std::int64_t, std::int64_t>> Stalls;
};

// One sleeper pinned to `cpu`, until `end`.
TWakeResult WakeOn(int cpu, std::int64_t end) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
  sched_param parameters{};
  parameters.sched_priority = 5;
  pthread_setschedparam(pthread_self(), SCHED_RR, &parameters);  // where allowed
  constexpr std::int64_t kSleepNs = 5'000'000;
  std::vector<std::int64_t> calibration;
  for (int i = 0; i < 51; ++i) {
    const std::int64_t start = Now();
    volatile std::uint64_t sink = Work();
    (void)sink;
    calibration.push_back(Now() - start);
  }
  std::nth_element(calibration.begin(), calibration.begin() + 25, calibration.end());
  const std::int64_t slow = std::max<std::int64_t>(1'000'000, 20 * calibration[25]);
  TWakeResult result;
  while (Now() < end) {
    const std::int64_t before = Now();
    const timespec pause{0, kSleepNs};
    nanosleep(&pause, nullptr);
    const std::int64_t woke = Now();
    const std::int64_t late = woke - before - kSleepNs;
    result.Worst = std::max(result.Worst, late);
    result.Over5 += late > 5'000'000 ? 1 : 0;
    result.Over15 += late > 15'000'000 ? 1 : 0;
    volatile std::uint64_t sink = Work();
    (void)sink;
    const std::int64_t done = Now();
    // Stalled: the work ran slow, or this real-time thread could not run
    // for over 5 ms after its time.
    if (done - woke > slow) {
      result.Stalls.emplace_back(woke, done);
    } else if (late > 5'000'000) {
      result.Stalls.emplace_back(before + kSleepNs, woke);
    }
  }
  return result;
}

// How late the machine wakes a sleeping thread, and whether it then runs at
// its usual speed. A sound server that wakes later than its buffers last
// leaves a gap however its clients behave; so does a machine whose host
// takes its processors away (all of a virtual machine's threads then run
// many times slower for a while: a stall). One real-time thread per
// processor sleeps 5 ms at a time and then does the same small piece of
// work; a piece that takes 20 times its usual time and over a millisecond,
// or a wake over 5 ms late, marks a stall. Stalls closer than 10 ms merge;
// each goes to STALLS as "start_ns end_ns".
int Wake(double seconds, const char* stallsPath) {
  const std::int64_t end = Now() + static_cast<std::int64_t>(seconds * 1e9);
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  sched_getaffinity(0, sizeof allowed, &allowed);
  std::vector<TWakeResult> results(CPU_SETSIZE);
  std::vector<std::thread> threads;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) threads.emplace_back([&results, cpu, end] { results[cpu] = WakeOn(cpu, end); });
  }
  for (std::thread& thread : threads) thread.join();
  TWakeResult all;
  for (const TWakeResult& result : results) {
    all.Over5 += result.Over5;
    all.Over15 += result.Over15;
    all.Worst = std::max(all.Worst, result.Worst);
    all.Stalls.insert(all.Stalls.end(), result.Stalls.begin(), result.Stalls.end());
  }
  std::sort(all.Stalls.begin(), all.Stalls.end());
  std::vector<std::pair<std::int64_t, std::int64_t>> merged;
  for (const auto& stall : all.Stalls) {
    if (!merged.empty() && stall.first - merged.back().second < 10'000'000) {
      merged.back().second = std::max(merged.back().second, stall.second);
    } else {
      merged.push_back(stall);
    }
  }
  if (stallsPath != nullptr) {
    if (FILE* stalls = std::fopen(stallsPath, "w")) {
      for (const auto& [first, last] : merged) {
        std::fprintf(stalls, "%lld %lld\n", static_cast<long long>(first), static_cast<long long>(last));
      }
      std::fclose(stalls);
    }
  }
  std::printf("%d %d %.1f %zu\n", all.Over5, all.Over15, static_cast<double>(all.Worst) / 1e6, merged.size());
  return 0;
}

// Never exactly 0 after the first frame: a run of zeros is a gap.
int Tone(double seconds) {
  const auto frames = static_cast<std::int64_t>(seconds * kRate);
  std::vector<std::int16_t> block(2 * 4800);
  for (std::int64_t done = 0; done < frames;) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(4800, frames - done));
    for (std::size_t i = 0; i < n; ++i) {
      const double phase = 2.0 * M_PI * 440.0 * static_cast<double>(done + static_cast<std::int64_t>(i)) / kRate;
      const auto value =
          static_cast<std::int16_t>(std::lround(6000.0 * std::sin(phase) + (std::sin(phase) >= 0 ? 1 : -1)));
      block[2 * i] = block[2 * i + 1] = value;
    }
    if (std::fwrite(block.data(), sizeof(std::int16_t) * 2, n, stdout) != n) return 1;
    done += static_cast<std::int64_t>(n);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "now") {
    std::printf("%lld\n", static_cast<long long>(Now()));
    return 0;
  }
  if (argc == 3 && std::string(argv[1]) == "tone") return Tone(std::atof(argv[2]));
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "record" && argc == 4) return Record(argv[2], argv[3]);
#if defined(VELMORA_HAVE_JACK)
  if (mode == "jackrecord" && argc == 3) return JackRecord(argv[2]);
#endif
  if (mode == "keys" && argc == 7)
    return Keys(std::atoi(argv[2]), std::atof(argv[3]), std::atof(argv[4]), std::atof(argv[5]), argv[6]);
  if (mode == "hold" && argc == 4) return Keys(1, std::atof(argv[2]) * 1000, 0, 0, argv[3]);
  if (mode == "launch" && argc >= 4) return Launch(std::atof(argv[2]), argv + 3);
  if (mode == "onsets" && argc == 4) return Onsets(argv[2], argv[3]);
  if (mode == "gaps" && (argc == 5 || argc == 6)) {
    return Gaps(argv[2], std::atoll(argv[3]), std::atoll(argv[4]), argc == 6 ? argv[5] : nullptr);
  }
  if (mode == "wake" && (argc == 3 || argc == 4)) return Wake(std::atof(argv[2]), argc == 4 ? argv[3] : nullptr);
  std::fprintf(stderr, "usage: see the head of audio_probe.cpp\n");
  return 2;
}
