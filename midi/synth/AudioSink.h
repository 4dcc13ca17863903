#pragma once
// Where the synthesizer's frames go: a stream that pulls interleaved stereo
// float frames on a thread of its own, and can be paused while nothing plays.

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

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

using TSinkFactory = std::function<std::unique_ptr<TAudioSink>()>;

// A stream of PipeWire's own, asking the graph for a quantum as short as
// its buffer, which adapts to how late the machine is unless `latency` pins
// it. Never null; Start fails without a PipeWire server that plays sound
// (and always in a build without libpipewire).
std::unique_ptr<TAudioSink> CreatePipeWireSink(std::chrono::microseconds latency = {});

// A stream of the desktop's sound server (PulseAudio, or PipeWire's pulse
// server). Its buffer adapts to how late the machine is, unless `latency`
// pins it. Never null; Start fails without a server.
std::unique_ptr<TAudioSink> CreatePulseSink(std::chrono::microseconds latency = {});

// Two ports on a running JACK server, connected to its playback ports. Never
// null; Start fails without a server, and it never starts one.
std::unique_ptr<TAudioSink> CreateJackSink();

// The first of `candidates` whose Start succeeds plays; the others are not
// made. A Wake before that is passed on to it.
std::unique_ptr<TAudioSink> CreateFirstSink(std::vector<TSinkFactory> candidates);

// PipeWire's own stream where a PipeWire daemon answers, else the sound
// server's pulse stream, else JACK's ports.
std::unique_ptr<TAudioSink> CreateSystemSink(std::chrono::microseconds latency = {});

}  // namespace velmora::midi
