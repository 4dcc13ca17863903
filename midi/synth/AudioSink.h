#pragma once
// Where the synthesizer's frames go: a stream that pulls interleaved stereo
// float frames on a thread of its own, and can be paused while nothing plays.

#include <chrono>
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
  // Restarts a paused stream without losing the frames rendered next; does
  // nothing to one that plays. Never blocks; may be called from any thread,
  // also before Start.
  virtual void Wake() = 0;
  // The rate the frames are played at once Start succeeded: the one asked
  // for, unless the server runs at a rate of its own.
  virtual int SampleRate() const = 0;
};

// A stream of the desktop's sound server (PulseAudio, or PipeWire's pulse
// server). Its buffer adapts to how late the machine is, unless `latency`
// pins it. Never null; Start fails without a server.
std::unique_ptr<TAudioSink> CreatePulseSink(std::chrono::microseconds latency = {});

// Two ports on a running JACK server, connected to its playback ports. Never
// null; Start fails without a server, and it never starts one.
std::unique_ptr<TAudioSink> CreateJackSink();

// The sound server's stream where one answers, else JACK's ports.
std::unique_ptr<TAudioSink> CreateSystemSink(std::chrono::microseconds latency = {});

}  // namespace velmora::midi
