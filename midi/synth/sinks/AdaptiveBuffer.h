#pragma once
// How much sound a stream keeps queued between the synthesizer and the
// sink's output. Short, so a key sounds at once; when the sink runs dry
// anyway (the machine was late), twice as long at once, up to a ceiling; and
// after a long stretch of playing without running dry, back down step by
// step, a step a second, to the floor: once the machine is calm again a key
// sounds at once again, and a level at which it still runs dry is found on
// the way down.
// A user who wants one fixed figure pins it, and it never moves. Kept over a
// fixed buffer for its key to onset (docs/benchmarks.md, What each part buys).
//
// Only time while the stream plays counts towards the calm stretch: a pause
// proves nothing about how late the machine can be. The clock is handed in,
// so the policy runs the same in a test without real time.

#include <chrono>
#include <cstdint>
#include <functional>

namespace velmora::midi {

class TAdaptiveBuffer {
 public:
  using TDuration = std::chrono::microseconds;
  // Any monotonic time, for example steady_clock's since its epoch.
  using TClock = std::function<TDuration()>;

  // Short enough to be far below what a player notices, long enough that the
  // sound server keeps it filled on an idle machine.
  static constexpr TDuration kFloor{4000};
  // Longer than a busy virtual machine's host holds all its threads back;
  // past that no buffer a player would accept helps.
  static constexpr TDuration kCeiling{60000};
  // Playing time without an underrun before the buffer shrinks one step.
  static constexpr TDuration kCalmBeforeShrink{std::chrono::seconds(30)};
  // Then the playing time between the steps down: long enough for the queue
  // to settle at each length, short beside the calm stretch.
  static constexpr TDuration kBetweenSteps{std::chrono::seconds(1)};

  // pinned: a fixed buffer of that length (clamped to 1 ms .. 2 s); zero
  // lets it adapt, starting at kFloor.
  explicit TAdaptiveBuffer(TClock clock, TDuration pinned = TDuration::zero());
  // The clock of a real stream: steady_clock since its epoch.
  static TDuration SteadyNow();

  TDuration Target() const { return current_; }
  bool Pinned() const { return isPinned_; }

  // The stream starts or stops playing.
  void Playing();
  void Stopped();
  // The sink ran dry. True when Target grew.
  bool Underrun();
  // Called now and then while playing. True when Target shrank.
  bool Tick();

 private:
  // Underrun without the trace.
  bool Grow();
  // Playing time since the last underrun or step.
  TDuration Calm() const;
  void RestartCalm();

  const TClock now_;
  const bool isPinned_;
  TDuration current_;
  bool isPlaying_ = false;
  // The calm stretch: playing time before the current run of play, and when
  // that run started.
  TDuration calmBefore_{0};
  TDuration playingSince_{0};
  // The last change was a growth: underruns within the new buffer's length
  // of playing after it are the same stall, met before the longer buffer
  // could fill.
  bool grew_ = false;
  // The last change was a step down: the next comes kBetweenSteps later.
  bool descending_ = false;
};

}  // namespace velmora::midi
