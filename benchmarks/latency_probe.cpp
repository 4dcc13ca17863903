// The sending side of latency.sh, and a second receiver beside
// jack_midi_recorder. Every time it prints is JACK time (jack_get_time,
// microseconds), the clock of the recorder's stamps, so the two subtract.
//
//   velmora_latency_probe clock
//       jack_get_time minus CLOCK_MONOTONIC and minus CLOCK_MONOTONIC_RAW
//   velmora_latency_probe keys COUNT HOLD_MS PAUSE_MS
//       presses and releases C COUNT times through XTest, into the window
//       that has the focus; prints "<usecs> down" and "<usecs> up", taken
//       just before each event is sent
//   velmora_latency_probe direct COUNT HOLD_MS PAUSE_MS PORT...
//       the same as note-on and note-off of note 60, sent from an RtMidi
//       JACK client connected to the input PORTs; prints "<usecs> on" and
//       "<usecs> off"
//   velmora_latency_probe listen
//       the JACK client "latency_listen" with the MIDI input "in", until
//       SIGTERM or SIGINT; then prints "event <delivered> <stamp> <hex
//       bytes>" for each message and "cycle <delivered - stamp>" for each
//       cycle. <stamp> is what the recorder prints (the start of the cycle,
//       jack_frames_to_time of jack_last_frame_time); <delivered> is
//       jack_get_time when the cycle is processed, which is when a receiving
//       program gets the message.
//
// The pauses get up to 2 ms added at random, so that the sends do not keep
// one phase of the JACK cycle.

#include <RtMidi.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace {

std::mt19937 gRandom(20240607);
jack_client_t* gClient = nullptr;

void SleepUs(long us) {
  timespec delay{us / 1000000, (us % 1000000) * 1000};
  while (nanosleep(&delay, &delay) != 0) {
  }
}

void Pause(long ms) { SleepUs(ms * 1000 + std::uniform_int_distribution<long>(0, 2000)(gRandom)); }

long long ClockUs(clockid_t clock) {
  timespec now;
  clock_gettime(clock, &now);
  return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

int Usage() {
  std::fprintf(stderr,
               "usage: velmora_latency_probe clock\n"
               "       velmora_latency_probe keys COUNT HOLD_MS PAUSE_MS\n"
               "       velmora_latency_probe direct COUNT HOLD_MS PAUSE_MS PORT...\n"
               "       velmora_latency_probe listen\n");
  return 2;
}

int Clock() {
  // The middle of two readings of the other clock, around jack_get_time.
  const long long mono0 = ClockUs(CLOCK_MONOTONIC);
  const long long raw0 = ClockUs(CLOCK_MONOTONIC_RAW);
  const long long jack = static_cast<long long>(jack_get_time());
  const long long raw1 = ClockUs(CLOCK_MONOTONIC_RAW);
  const long long mono1 = ClockUs(CLOCK_MONOTONIC);
  std::printf("monotonic %lld raw %lld\n", jack - (mono0 + mono1) / 2, jack - (raw0 + raw1) / 2);
  return 0;
}

int Keys(int count, long holdMs, long pauseMs) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "velmora_latency_probe: cannot open the display\n");
    return 1;
  }
  int event, error, major, minor;
  if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
    std::fprintf(stderr, "velmora_latency_probe: the X server has no XTest\n");
    return 1;
  }
  const KeyCode c = XKeysymToKeycode(display, XK_c);
  for (int i = 0; i < count; ++i) {
    const jack_time_t down = jack_get_time();
    XTestFakeKeyEvent(display, c, True, CurrentTime);
    XFlush(display);
    std::printf("%llu down\n", static_cast<unsigned long long>(down));
    SleepUs(holdMs * 1000);
    const jack_time_t up = jack_get_time();
    XTestFakeKeyEvent(display, c, False, CurrentTime);
    XFlush(display);
    std::printf("%llu up\n", static_cast<unsigned long long>(up));
    Pause(pauseMs);
  }
  XCloseDisplay(display);
  return 0;
}

int Direct(int count, long holdMs, long pauseMs, const std::vector<std::string>& ports) {
  try {
    RtMidiOut out(RtMidi::UNIX_JACK, "latency_probe_out");
    out.openVirtualPort("out");
    for (const std::string& port : ports) {
      if (jack_connect(gClient, "latency_probe_out:out", port.c_str()) != 0) {
        std::fprintf(stderr, "velmora_latency_probe: cannot connect to %s\n", port.c_str());
        return 1;
      }
    }
    // A new connection takes a few JACK cycles to carry messages.
    SleepUs(200000);
    const unsigned char on[] = {0x90, 0x3C, 0x7F};
    const unsigned char off[] = {0x80, 0x3C, 0x7F};
    for (int i = 0; i < count; ++i) {
      const jack_time_t sentOn = jack_get_time();
      out.sendMessage(on, sizeof on);
      std::printf("%llu on\n", static_cast<unsigned long long>(sentOn));
      SleepUs(holdMs * 1000);
      const jack_time_t sentOff = jack_get_time();
      out.sendMessage(off, sizeof off);
      std::printf("%llu off\n", static_cast<unsigned long long>(sentOff));
      Pause(pauseMs);
    }
    // Let the last message leave before the port goes.
    SleepUs(100000);
    out.closePort();
    SleepUs(50000);
  } catch (const RtMidiError& error) {
    std::fprintf(stderr, "velmora_latency_probe: %s\n", error.getMessage().c_str());
    return 1;
  }
  return 0;
}

// What the listening client keeps; all of it allocated before it starts.
struct TEvent {
  long long Delivered;
  long long Stamp;
  std::array<unsigned char, 3> Bytes;
  std::size_t Size;
};

jack_port_t* gInput = nullptr;
std::vector<TEvent> gEvents;
std::vector<long long> gLags;
std::atomic<std::size_t> gEventCount{0};
std::atomic<std::size_t> gCycleCount{0};
std::atomic<bool> gStop{false};

int OnCycle(jack_nframes_t frames, void*) {
  const long long delivered = static_cast<long long>(jack_get_time());
  const jack_nframes_t start = jack_last_frame_time(gClient);
  const std::size_t cycle = gCycleCount.load(std::memory_order_relaxed);
  if (cycle < gLags.size()) {
    gLags[cycle] = delivered - static_cast<long long>(jack_frames_to_time(gClient, start));
    gCycleCount.store(cycle + 1, std::memory_order_release);
  }
  void* buffer = jack_port_get_buffer(gInput, frames);
  const std::uint32_t count = jack_midi_get_event_count(buffer);
  for (std::uint32_t i = 0; i < count; ++i) {
    jack_midi_event_t event;
    const std::size_t n = gEventCount.load(std::memory_order_relaxed);
    if (n >= gEvents.size() || jack_midi_event_get(&event, buffer, i) != 0) continue;
    TEvent& kept = gEvents[n];
    kept.Delivered = delivered;
    kept.Stamp = static_cast<long long>(jack_frames_to_time(gClient, start + event.time));
    kept.Size = event.size < kept.Bytes.size() ? event.size : kept.Bytes.size();
    for (std::size_t b = 0; b < kept.Size; ++b) kept.Bytes[b] = event.buffer[b];
    gEventCount.store(n + 1, std::memory_order_release);
  }
  return 0;
}

void OnSignal(int) { gStop = true; }

int Listen() {
  gEvents.resize(100000);
  gLags.resize(48000 / 64 * 900);  // 15 minutes of cycles at most
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  gInput = jack_port_register(gClient, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  jack_set_process_callback(gClient, OnCycle, nullptr);
  if (gInput == nullptr || jack_activate(gClient) != 0) {
    std::fprintf(stderr, "velmora_latency_probe: cannot start listening\n");
    return 1;
  }
  while (!gStop) SleepUs(20000);
  jack_deactivate(gClient);
  const std::size_t events = gEventCount.load(std::memory_order_acquire);
  for (std::size_t i = 0; i < events; ++i) {
    std::printf("event %lld %lld", gEvents[i].Delivered, gEvents[i].Stamp);
    for (std::size_t b = 0; b < gEvents[i].Size; ++b) std::printf(" %02x", gEvents[i].Bytes[b]);
    std::printf("\n");
  }
  const std::size_t cycles = gCycleCount.load(std::memory_order_acquire);
  for (std::size_t i = 0; i < cycles; ++i) std::printf("cycle %lld\n", gLags[i]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string mode = argv[1];
  // jack_get_time needs a client of the server; only "listen" activates it.
  jack_status_t status{};
  const char* name = mode == "listen" ? "latency_listen" : "latency_probe";
  gClient = jack_client_open(name, static_cast<jack_options_t>(JackNoStartServer | JackUseExactName), &status);
  if (gClient == nullptr) {
    std::fprintf(stderr, "velmora_latency_probe: cannot open the JACK client %s (status 0x%x)\n", name,
                 static_cast<unsigned>(status));
    return 1;
  }
  int result = 2;
  if (mode == "clock" && argc == 2) {
    result = Clock();
  } else if (mode == "keys" && argc == 5) {
    result = Keys(std::atoi(argv[2]), std::atol(argv[3]), std::atol(argv[4]));
  } else if (mode == "direct" && argc >= 6) {
    result = Direct(std::atoi(argv[2]), std::atol(argv[3]), std::atol(argv[4]),
                    std::vector<std::string>(argv + 5, argv + argc));
  } else if (mode == "listen" && argc == 2) {
    result = Listen();
  } else {
    Usage();
  }
  std::fflush(stdout);
  jack_client_close(gClient);
  return result;
}
