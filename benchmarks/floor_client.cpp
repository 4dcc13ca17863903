// The floor of benchmark_audio's key to onset: the least any program can do
// between a key and its sound on a PulseAudio server. A bare X11 window (no
// toolkit) and one plain stream of 128 frames (2.7 ms at 48 kHz, asked for
// as the whole way to the sink's output, as Velmora's stream asks for its
// own), written 64 frames at a time. The stream plays silence without end;
// a key press turns the next 64 frames written into a tone. One thread: the
// X connection is one more descriptor of the stream's main loop.
//
//   velmora_floor_client      until killed
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr std::size_t kBufferFrames = 128;
constexpr std::size_t kRequestFrames = 64;
constexpr std::size_t kToneFrames = 64;
// A square wave: loud from its first frame, so the onset is that frame.
constexpr std::int16_t kToneLevel = 12000;
constexpr int kToneHalfPeriod = 24;  // 1 kHz

struct TFloor {
  Display* X = nullptr;
  pa_stream* Stream = nullptr;
  // Tone frames still to write; a key press sets it.
  std::size_t ToneLeft = 0;
  int TonePhase = 0;
  std::vector<std::int16_t> Block;
};

void OnWrite(pa_stream* stream, std::size_t bytes, void* data) {
  auto& floor = *static_cast<TFloor*>(data);
  const std::size_t frames = bytes / (sizeof(std::int16_t) * kChannels);
  floor.Block.assign(frames * kChannels, 0);
  for (std::size_t i = 0; i < frames && floor.ToneLeft > 0; ++i, --floor.ToneLeft) {
    const auto level = static_cast<std::int16_t>((floor.TonePhase++ / kToneHalfPeriod) % 2 ? -kToneLevel : kToneLevel);
    floor.Block[kChannels * i] = floor.Block[kChannels * i + 1] = level;
  }
  pa_stream_write(stream, floor.Block.data(), frames * sizeof(std::int16_t) * kChannels, nullptr, 0, PA_SEEK_RELATIVE);
}

void TakeEvents(TFloor& floor) {
  while (XPending(floor.X) > 0) {
    XEvent event{};
    XNextEvent(floor.X, &event);
    if (event.type == KeyPress) {
      floor.ToneLeft = kToneFrames;
      floor.TonePhase = 0;
    }
  }
}

void OnX(pa_mainloop_api*, pa_io_event*, int, pa_io_event_flags_t, void* data) {
  TakeEvents(*static_cast<TFloor*>(data));
}

Window OpenWindow(Display* x) {
  const int screen = DefaultScreen(x);
  const Window window =
      XCreateSimpleWindow(x, RootWindow(x, screen), 0, 0, 273, 241, 0, BlackPixel(x, screen), WhitePixel(x, screen));
  XStoreName(x, window, "velmora floor client");
  // xdotool finds the window by the process.
  const unsigned long pid = static_cast<unsigned long>(getpid());
  XChangeProperty(x, window, XInternAtom(x, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  XSelectInput(x, window, KeyPressMask);
  XMapWindow(x, window);
  XFlush(x);
  return window;
}

}  // namespace

int main() {
  TFloor floor;
  floor.X = XOpenDisplay(nullptr);
  if (floor.X == nullptr) {
    std::fprintf(stderr, "floor client: no X display\n");
    return 1;
  }
  pa_mainloop* loop = pa_mainloop_new();
  pa_mainloop_api* api = pa_mainloop_get_api(loop);
  pa_context* context = pa_context_new(api, "velmora floor client");
  if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    std::fprintf(stderr, "floor client: no server\n");
    return 1;
  }
  while (pa_context_get_state(context) != PA_CONTEXT_READY) {
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) || pa_mainloop_iterate(loop, 1, nullptr) < 0) {
      std::fprintf(stderr, "floor client: no server\n");
      return 1;
    }
  }
  const pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, kChannels};
  floor.Stream = pa_stream_new(context, "velmora-floor", &spec, nullptr);
  pa_buffer_attr attributes{};
  attributes.maxlength = static_cast<std::uint32_t>(-1);
  attributes.tlength = static_cast<std::uint32_t>(kBufferFrames * pa_frame_size(&spec));
  attributes.prebuf = static_cast<std::uint32_t>(-1);
  attributes.minreq = static_cast<std::uint32_t>(kRequestFrames * pa_frame_size(&spec));
  attributes.fragsize = static_cast<std::uint32_t>(-1);
  pa_stream_set_write_callback(floor.Stream, OnWrite, &floor);
  if (pa_stream_connect_playback(floor.Stream, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0) {
    std::fprintf(stderr, "floor client: no stream\n");
    return 1;
  }
  OpenWindow(floor.X);
  api->io_new(api, ConnectionNumber(floor.X), PA_IO_EVENT_INPUT, OnX, &floor);
  for (;;) {
    // Xlib may have queued events while it wrote: they wake nothing.
    TakeEvents(floor);
    if (pa_mainloop_iterate(loop, 1, nullptr) < 0) break;
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(floor.Stream))) break;
  }
  return 1;
}
