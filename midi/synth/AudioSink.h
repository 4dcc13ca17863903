#pragma once
// Where the synthesizer's frames go: a stream that pulls interleaved stereo
// float frames on a thread of its own, and can be paused while nothing plays.

#include <functional>
#include <memory>

namespace velmora::midi {

class TAudioSink {
 public:
  // Fills `frames` interleaved stereo frames. Returns true when the stream
  // should pause after these frames: nothing audible is left to play.
  using TRender = std::function<bool(float* interleaved, int frames)>;

  virtual ~TAudioSink() = default;
  // Connects and starts paused; false when there is nowhere to play. The
  // render function is called only after Start returned true.
  virtual bool Start(int sampleRate, TRender render) = 0;
  // Restarts a paused stream without losing the frames rendered next. Never
  // blocks; may be called from any thread, also before Start.
  virtual void Wake() = 0;
};

// A stream of the desktop's sound server (PulseAudio, or PipeWire's pulse
// server) with a short buffer. Never null; Start fails without a server.
std::unique_ptr<TAudioSink> CreatePulseSink();

}  // namespace velmora::midi
