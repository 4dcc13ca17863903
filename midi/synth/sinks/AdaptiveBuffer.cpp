#include "midi/synth/sinks/AdaptiveBuffer.h"

#include <algorithm>
#include <utility>

namespace velmora::midi {

namespace {

constexpr TAdaptiveBuffer::TDuration kShortestPinned{1000};
constexpr TAdaptiveBuffer::TDuration kLongestPinned{2000000};

}  // namespace

TAdaptiveBuffer::TDuration TAdaptiveBuffer::SteadyNow() {
  return std::chrono::duration_cast<TDuration>(std::chrono::steady_clock::now().time_since_epoch());
}

TAdaptiveBuffer::TAdaptiveBuffer(TClock clock, TDuration pinned)
    : now_(std::move(clock)), isPinned_(pinned > TDuration::zero()),
      current_(isPinned_ ? std::clamp(pinned, kShortestPinned, kLongestPinned) : kFloor) {}

void TAdaptiveBuffer::Playing() {
  if (isPlaying_) return;
  isPlaying_ = true;
  playingSince_ = now_();
}

void TAdaptiveBuffer::Stopped() {
  if (!isPlaying_) return;
  calmBefore_ += now_() - playingSince_;
  isPlaying_ = false;
}

TAdaptiveBuffer::TDuration TAdaptiveBuffer::Calm() const {
  return calmBefore_ + (isPlaying_ ? now_() - playingSince_ : TDuration::zero());
}

void TAdaptiveBuffer::RestartCalm() {
  calmBefore_ = TDuration::zero();
  playingSince_ = now_();
}

bool TAdaptiveBuffer::Underrun() {
  if (isPinned_ || (grew_ && Calm() < current_)) return false;
  RestartCalm();
  if (current_ >= kCeiling) return false;
  current_ = std::min(2 * current_, kCeiling);
  grew_ = true;
  return true;
}

bool TAdaptiveBuffer::Tick() {
  if (isPinned_ || !isPlaying_ || Calm() < kCalmBeforeShrink) return false;
  RestartCalm();
  grew_ = false;
  const TDuration shorter = std::max(kFloor, current_ * 3 / 4);
  if (shorter == current_) return false;
  current_ = shorter;
  return true;
}

}  // namespace velmora::midi
