#include "midi/synth/IdleGate.h"

namespace velmora::midi {

TIdleGate::TIdleGate(std::int64_t quietFrames) : QuietFramesToPause(quietFrames) {}

bool TIdleGate::Rendered(int frames, bool quiet) {
  std::lock_guard lock(Mutex);
  if (IsPaused) {
    // Frames pulled while paused (a request that was already on its way)
    // neither end nor extend the pause.
    return false;
  }
  if (!quiet) {
    QuietFrames = 0;
    return false;
  }
  QuietFrames += frames;
  if (QuietFrames < QuietFramesToPause) {
    return false;
  }
  IsPaused = true;
  return true;
}

bool TIdleGate::Wake() {
  std::lock_guard lock(Mutex);
  QuietFrames = 0;
  if (!IsPaused) {
    return false;
  }
  IsPaused = false;
  return true;
}

bool TIdleGate::Paused() const {
  std::lock_guard lock(Mutex);
  return IsPaused;
}

}  // namespace velmora::midi
