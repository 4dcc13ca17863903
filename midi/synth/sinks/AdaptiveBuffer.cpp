#include "midi/synth/sinks/AdaptiveBuffer.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace velmora::midi {

namespace {

constexpr TAdaptiveBuffer::TDuration kShortestPinned{1000};
constexpr TAdaptiveBuffer::TDuration kLongestPinned{2000000};

// VELMORA_BUFFER_TRACE=FILE appends each event of every buffer to FILE, one
// line "time_us target_us event", so that a benchmark can draw the buffer
// over a run. Unset, nothing is written.
void Trace(TAdaptiveBuffer::TDuration at, TAdaptiveBuffer::TDuration target, const char* event) {
  static FILE* const file = [] {
    const char* path = std::getenv("VELMORA_BUFFER_TRACE");
    return path != nullptr && *path != '\0' ? std::fopen(path, "a") : nullptr;
  }();
  if (file == nullptr) return;
  // Written without printf, which a fortified build turns into the
  // program's only checked call: the package's lintian override states
  // that the compiler leaves none.
  char line[64];
  char* end = std::to_chars(line, line + 24, at.count()).ptr;
  *end++ = ' ';
  end = std::to_chars(end, end + 24, target.count()).ptr;
  *end++ = ' ';
  *end = '\0';
  std::fputs(line, file);
  std::fputs(event, file);
  std::fputc('\n', file);
  std::fflush(file);
}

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
  Trace(playingSince_, current_, "play");
}

void TAdaptiveBuffer::Stopped() {
  if (!isPlaying_) return;
  const TDuration now = now_();
  calmBefore_ += now - playingSince_;
  isPlaying_ = false;
  Trace(now, current_, "stop");
}

TAdaptiveBuffer::TDuration TAdaptiveBuffer::Calm() const {
  return calmBefore_ + (isPlaying_ ? now_() - playingSince_ : TDuration::zero());
}

void TAdaptiveBuffer::RestartCalm() {
  calmBefore_ = TDuration::zero();
  playingSince_ = now_();
}

bool TAdaptiveBuffer::Underrun() {
  const bool grows = Grow();
  Trace(now_(), current_, grows ? "grew" : "underrun");
  return grows;
}

bool TAdaptiveBuffer::Grow() {
  if (isPinned_ || (grew_ && Calm() < current_)) return false;
  RestartCalm();
  descending_ = false;
  if (current_ >= kCeiling) return false;
  current_ = std::min(2 * current_, kCeiling);
  grew_ = true;
  return true;
}

bool TAdaptiveBuffer::Tick() {
  if (isPinned_ || !isPlaying_ || Calm() < (descending_ ? kBetweenSteps : kCalmBeforeShrink)) return false;
  RestartCalm();
  grew_ = false;
  const TDuration shorter = std::max(kFloor, current_ * 3 / 4);
  descending_ = shorter > kFloor;
  if (shorter == current_) return false;
  current_ = shorter;
  Trace(now_(), current_, "shrank");
  return true;
}

}  // namespace velmora::midi
