// A JACK client with one MIDI input port, "midi_in", that prints every
// message it receives as one line "<usecs> <hex bytes>", for example
// "123456 90 3c 7f": usecs is the JACK time of the event in microseconds.
//
//   jack_midi_recorder [--name CLIENT] [--connect PORT] [--timeout SECONDS]
//
// --connect waits up to --timeout seconds (default 10) for PORT to appear
// and connects it to the input. SIGTERM or SIGINT ends the recording after
// everything received so far is printed; the exit status is then 0.
// Failures go to stderr, with a non-zero exit status. Each JACK xrun, in
// which messages can be lost, is noted on stderr too.

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <semaphore.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// What the process callback hands to the printing thread, followed by the
// message's bytes.
struct TEventHeader {
  jack_time_t Usecs;
  std::uint32_t Size;
};

constexpr std::size_t kRingBytes = 1 << 16;

jack_client_t* gClient = nullptr;
jack_port_t* gInput = nullptr;
jack_ringbuffer_t* gRing = nullptr;
sem_t gWake;
std::atomic<bool> gStop{false};
std::atomic<bool> gServerGone{false};
std::atomic<unsigned> gDropped{0};

int Process(jack_nframes_t frames, void*) {
  void* buffer = jack_port_get_buffer(gInput, frames);
  const jack_nframes_t cycleStart = jack_last_frame_time(gClient);
  const std::uint32_t count = jack_midi_get_event_count(buffer);
  for (std::uint32_t i = 0; i < count; ++i) {
    jack_midi_event_t event;
    if (jack_midi_event_get(&event, buffer, i) != 0) continue;
    const TEventHeader header{jack_frames_to_time(gClient, cycleStart + event.time),
                              static_cast<std::uint32_t>(event.size)};
    // Header and bytes go in together or not at all.
    if (jack_ringbuffer_write_space(gRing) < sizeof header + event.size) {
      gDropped.fetch_add(1, std::memory_order_relaxed);
      continue;
    }
    jack_ringbuffer_write(gRing, reinterpret_cast<const char*>(&header), sizeof header);
    jack_ringbuffer_write(gRing, reinterpret_cast<const char*>(event.buffer), event.size);
  }
  if (count > 0) sem_post(&gWake);
  return 0;
}

// Messages can be lost in an xrun; say so where a failing test will look.
int OnXrun(void*) {
  std::fprintf(stderr, "jack_midi_recorder: xrun\n");
  return 0;
}

void OnShutdown(void*) {
  gServerGone = true;
  gStop = true;
  sem_post(&gWake);
}

void OnSignal(int) {
  gStop = true;
  sem_post(&gWake);
}

// Prints every complete event waiting in the ring buffer.
void Drain() {
  std::vector<unsigned char> bytes;
  std::string line;
  for (;;) {
    TEventHeader header;
    if (jack_ringbuffer_read_space(gRing) < sizeof header) return;
    jack_ringbuffer_peek(gRing, reinterpret_cast<char*>(&header), sizeof header);
    // The bytes may trail the header by a moment.
    if (jack_ringbuffer_read_space(gRing) < sizeof header + header.Size) return;
    jack_ringbuffer_read_advance(gRing, sizeof header);
    bytes.resize(header.Size);
    jack_ringbuffer_read(gRing, reinterpret_cast<char*>(bytes.data()), header.Size);

    line = std::to_string(header.Usecs);
    char hex[4];
    for (unsigned char byte : bytes) {
      std::snprintf(hex, sizeof hex, " %02x", byte);
      line += hex;
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }
}

void SleepMs(long ms) {
  timespec delay{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&delay, &delay) != 0 && errno == EINTR && !gStop) {
  }
}

// Connects source to our input once it exists; false when it never does.
bool ConnectWhenPresent(const std::string& source, double timeoutSeconds) {
  const long stepMs = 10;
  const long steps = static_cast<long>(timeoutSeconds * 1000.0) / stepMs + 1;
  for (long step = 0; step < steps && !gStop; ++step) {
    if (jack_port_by_name(gClient, source.c_str()) != nullptr) {
      const int result = jack_connect(gClient, source.c_str(), jack_port_name(gInput));
      if (result == 0 || result == EEXIST) return true;
      std::fprintf(stderr, "jack_midi_recorder: cannot connect %s (%d)\n", source.c_str(), result);
      return false;
    }
    SleepMs(stepMs);
  }
  std::fprintf(stderr, "jack_midi_recorder: port %s did not appear\n", source.c_str());
  return false;
}

void WaitForWork() {
  timespec until;
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_nsec += 100 * 1000000L;
  if (until.tv_nsec >= 1000000000L) {
    until.tv_sec += 1;
    until.tv_nsec -= 1000000000L;
  }
  sem_timedwait(&gWake, &until);
}

// libjack prints its info messages on stdout, which carries only the
// recording here.
void InfoToStderr(const char* message) { std::fprintf(stderr, "%s\n", message); }

int Usage() {
  std::fprintf(stderr,
               "usage: jack_midi_recorder [--name CLIENT] [--connect PORT] "
               "[--timeout SECONDS]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string name = "jack_midi_recorder";
  std::string source;
  double timeoutSeconds = 10.0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return Usage();
    const char* value = argv[++i];
    if (arg == "--name") {
      name = value;
    } else if (arg == "--connect") {
      source = value;
    } else if (arg == "--timeout") {
      timeoutSeconds = std::atof(value);
    } else {
      return Usage();
    }
  }

  sem_init(&gWake, 0, 0);
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);

  jack_set_info_function(InfoToStderr);
  jack_status_t status{};
  gClient = jack_client_open(name.c_str(), static_cast<jack_options_t>(JackNoStartServer | JackUseExactName), &status);
  if (gClient == nullptr) {
    std::fprintf(stderr, "jack_midi_recorder: cannot open client %s (status 0x%x)\n", name.c_str(),
                 static_cast<unsigned>(status));
    return 1;
  }
  gRing = jack_ringbuffer_create(kRingBytes);
  gInput = jack_port_register(gClient, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  if (gRing == nullptr || gInput == nullptr) {
    std::fprintf(stderr, "jack_midi_recorder: cannot register the input port\n");
    jack_client_close(gClient);
    return 1;
  }
  jack_set_process_callback(gClient, Process, nullptr);
  jack_set_xrun_callback(gClient, OnXrun, nullptr);
  jack_on_shutdown(gClient, OnShutdown, nullptr);
  if (jack_activate(gClient) != 0) {
    std::fprintf(stderr, "jack_midi_recorder: cannot activate the client\n");
    jack_client_close(gClient);
    return 1;
  }

  int exitCode = 0;
  if (!source.empty() && !ConnectWhenPresent(source, timeoutSeconds) && !gStop) exitCode = 1;

  while (!gStop && exitCode == 0) {
    WaitForWork();
    Drain();
  }
  // Stop the process callback before the last look at the ring buffer.
  if (!gServerGone) jack_deactivate(gClient);
  Drain();
  if (gServerGone) {
    std::fprintf(stderr, "jack_midi_recorder: the JACK server went away\n");
    exitCode = 1;
  }
  if (gDropped > 0) {
    std::fprintf(stderr, "jack_midi_recorder: %u messages dropped\n", gDropped.load());
    exitCode = 1;
  }
  if (!gServerGone) jack_client_close(gClient);
  jack_ringbuffer_free(gRing);
  return exitCode;
}
