/*
 * Adapts a buffer length: an underrun doubles it up to a ceiling, and enough play without one
 * takes a quarter off, down to a floor. Only time between Playing and Stopped counts as calm. A
 * pinned length stays fixed.
 */
#include "midi/synth/AdaptiveBuffer.h"

#include <algorithm>
#include <utility>

namespace velmora::midi {

namespace {

constexpr TAdaptiveBuffer::TDuration kShortestPinned{1000};
constexpr TAdaptiveBuffer::TDuration kLongestPinned{2000000};

}  // namespace

TAdaptiveBuffer::TAdaptiveBuffer(TClock clock, TDuration pinned)
    : Now(std::move(clock)), IsPinned(pinned > TDuration::zero()),
      Current(IsPinned ? std::clamp(pinned, kShortestPinned, kLongestPinned) : Floor) {}

void TAdaptiveBuffer::Playing() {
  if (IsPlaying) return;
  IsPlaying = true;
  PlayingSince = Now();
}

void TAdaptiveBuffer::Stopped() {
  if (!IsPlaying) return;
  CalmBefore += Now() - PlayingSince;
  IsPlaying = false;
}

TAdaptiveBuffer::TDuration TAdaptiveBuffer::Calm() const {
  return CalmBefore + (IsPlaying ? Now() - PlayingSince : TDuration::zero());
}

void TAdaptiveBuffer::RestartCalm() {
  CalmBefore = TDuration::zero();
  PlayingSince = Now();
}

bool TAdaptiveBuffer::Underrun() {
  // After growth, underruns are ignored until one buffer length of play has passed: at 20 ms, one
  // 15 ms later changes nothing and leaves the calm running.
  if (IsPinned || (Grew && Calm() < Current)) return false;
  RestartCalm();
  if (Current >= Ceiling) return false;
  Current = std::min(2 * Current, Ceiling);
  Grew = true;
  return true;
}

bool TAdaptiveBuffer::Tick() {
  if (IsPinned || !IsPlaying || Calm() < CalmBeforeShrink) return false;
  RestartCalm();
  // The next underrun then counts at once, however soon it follows the shrink.
  Grew = false;
  const TDuration shorter = std::max(Floor, Current * 3 / 4);
  if (shorter == Current) return false;
  Current = shorter;
  return true;
}

}  // namespace velmora::midi
