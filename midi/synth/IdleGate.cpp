#include "midi/synth/IdleGate.h"

namespace velmora::midi {

TIdleGate::TIdleGate(std::int64_t quietFrames) : quietFramesToPause_(quietFrames) {}

bool TIdleGate::Rendered(int frames, bool quiet) {
  std::lock_guard lock(mutex_);
  if (isPaused_) {
    // Frames pulled while paused (a request that was already on its way)
    // neither end nor extend the pause.
    return false;
  }
  if (!quiet) {
    quietFrames_ = 0;
    return false;
  }
  quietFrames_ += frames;
  if (quietFrames_ < quietFramesToPause_) {
    return false;
  }
  isPaused_ = true;
  return true;
}

bool TIdleGate::Wake() {
  std::lock_guard lock(mutex_);
  quietFrames_ = 0;
  if (!isPaused_) {
    return false;
  }
  isPaused_ = false;
  return true;
}

bool TIdleGate::Paused() const {
  std::lock_guard lock(mutex_);
  return isPaused_;
}

}  // namespace velmora::midi
