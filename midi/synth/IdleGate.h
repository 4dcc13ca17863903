#pragma once
// Decides when the synthesizer's output stream may stop. A synthesizer with
// no note held and nothing audible left to play need not render silence:
// its stream is paused once the output has stayed quiet long enough for any
// queued tail to have played, and restarted by the next note. Time is
// counted in rendered frames, so the decision does not depend on a clock.
// Kept for the idle CPU it saves program and server (docs/benchmarks.md,
// What each part buys).

#include <cstdint>
#include <mutex>

namespace velmora::midi {

class TIdleGate {
 public:
  // quietFrames: how long the output must stay quiet, in frames, before the
  // stream pauses. The gate starts paused: nothing has played yet.
  explicit TIdleGate(std::int64_t quietFrames);

  // After rendering `frames` frames: `quiet` when no note is held and the
  // block stayed below audibility. True when the stream should pause now;
  // true once per pause.
  bool Rendered(int frames, bool quiet);
  // A note has started. True when the stream was paused: the caller starts
  // it again. Any thread.
  bool Wake();
  bool Paused() const;

 private:
  const std::int64_t quietFramesToPause_;
  mutable std::mutex mutex_;
  std::int64_t quietFrames_ = 0;
  bool isPaused_ = true;
};

}  // namespace velmora::midi
