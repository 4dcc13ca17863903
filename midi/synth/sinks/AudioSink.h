#pragma once
// Where the synthesizer's frames go: a stream that pulls interleaved stereo
// float frames on a thread of its own, and can be paused while nothing plays.
// The streams: PulseSink.h, PipeWireSink.h, JackSink.h; the choice between
// them: SystemSink.h.

#include <functional>
#include <memory>

namespace velmora::midi {

class TAudioSink {
 public:
  // Fills `frames` interleaved stereo frames, to be played at `rate` frames
  // a second. Returns true when the stream should pause after these frames:
  // nothing audible is left to play. A server that comes back at another
  // rate is told first with no frames, before the notes played on it.
  using TRender = std::function<bool(float* interleaved, int frames, int rate)>;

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

}  // namespace velmora::midi
