/*
 * Runs TAdaptiveBuffer through scripted sequences of play, stop, underrun and tick events against
 * a hand-moved clock, so stretches of minutes take no real time. Each table row names a starting
 * setup and its steps; one test body replays the row on a fresh buffer and checks the returned
 * flag and the target length after every step. Steps build on one another, since the buffer
 * carries its length and its calm time from one to the next.
 */
#include "midi/synth/sinks/AdaptiveBuffer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace velmora::midi {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using TDuration = TAdaptiveBuffer::TDuration;

enum class TAction { kPlay, kStop, kUnderrun, kTick };

// One step: the clock moves on by `After`, then `Action` runs and returns
// `Changed`; the buffer is then `Target` long.
struct TStep {
  // Counted from the previous step, not from the start: waits of 7.9 ms and then 0.1 ms put the
  // second underrun exactly 8 ms after the growth.
  TDuration After;
  TAction Action;
  bool Changed;
  TDuration Target;
};

struct TBufferCase {
  const char* Name;
  // Empty braces give zero, with which the buffer adapts. 25 ms holds it at 25 ms, while 10 s is
  // cut to 2 s.
  TDuration Pinned;
  std::vector<TStep> Steps;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TBufferCase.
void PrintTo(const TBufferCase& row, std::ostream* out) { *out << row.Name; }

// Converts to whole microseconds. Adding 0.5 before the cast keeps a product just under a whole
// number from losing a microsecond; this rounds correctly only for values that are not negative.
constexpr TDuration Ms(double ms) { return TDuration(static_cast<long long>(ms * 1000 + 0.5)); }
constexpr TStep Play(TDuration after, TDuration target) { return {after, TAction::kPlay, false, target}; }
constexpr TStep Stop(TDuration after, TDuration target) { return {after, TAction::kStop, false, target}; }
// `grows` is false where the length must hold: within the span of the buffer just grown, at the 60
// ms ceiling, or when pinned.
constexpr TStep Underrun(TDuration after, bool grows, TDuration target) {
  return {after, TAction::kUnderrun, grows, target};
}
constexpr TStep Tick(TDuration after, bool shrinks, TDuration target) {
  return {after, TAction::kTick, shrinks, target};
}

constexpr TDuration kFloor = TAdaptiveBuffer::kFloor;
// Rows write waits as offsets from this, such as kCalm - seconds(10) and kCalm - kStep, so it must
// stay longer than both or the clock would run backwards.
constexpr TDuration kCalm = TAdaptiveBuffer::kCalmBeforeShrink;
constexpr TDuration kStep = TAdaptiveBuffer::kBetweenSteps;

class AdaptiveBufferSequence : public testing::TestWithParam<TBufferCase> {};

TEST_P(AdaptiveBufferSequence, GrowsAtOnceAndShrinksAfterCalmPlaying) {
  TDuration now{0};
  // The buffer reads `now` through a reference, so `now` is declared first and outlives it.
  TAdaptiveBuffer buffer([&now] { return now; }, GetParam().Pinned);
  int index = 0;
  for (const TStep& step : GetParam().Steps) {
    now += step.After;
    // Stays false for play and stop, which report no change; their rows expect false.
    bool changed = false;
    switch (step.Action) {
      case TAction::kPlay: buffer.Playing(); break;
      // Calm gathered before a stop is kept: kCalm less 10 s of playing, a 600 s pause and 10 s
      // more playing complete the stretch.
      case TAction::kStop: buffer.Stopped(); break;
      case TAction::kUnderrun: changed = buffer.Underrun(); break;
      case TAction::kTick: changed = buffer.Tick(); break;
    }
    // A mismatch does not end the run, so later steps may fail merely as a result of the first one
    // reported.
    EXPECT_EQ(changed, step.Changed) << "step " << index;
    EXPECT_EQ(buffer.Target().count(), step.Target.count()) << "step " << index;
    ++index;
  }
}

// Expected lengths follow integer arithmetic in microseconds. A shrink keeps three quarters and
// drops the fraction: 33750 gives 25312.5, hence 25.312 ms. The last step down from 4.504 ms would
// give 3.378 ms and is raised to the floor. Growth doubles, but 32 ms goes to 60 ms, not 64. Pairs
// of ticks 0.1 ms apart pin each waiting time from both sides. Row names become part of the test
// names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Sequences, AdaptiveBufferSequence,
    testing::Values(
        TBufferCase{"StartsAtTheFloor", {}, {Tick(seconds(100), false, kFloor), Play(Ms(0), kFloor)}},
        TBufferCase{"AnUnderrunDoublesAtOnce",
                    {},
                    {Play(Ms(0), kFloor), Underrun(Ms(100), true, Ms(8)), Underrun(Ms(16), true, Ms(16))}},
        // The stall that caused a growth is often reported twice: the grown
        // buffer has not filled yet.
        TBufferCase{"UnderrunsWithinTheGrownBufferAreTheSameStall",
                    {},
                    {Play(Ms(0), kFloor), Underrun(Ms(100), true, Ms(8)), Underrun(Ms(7.9), false, Ms(8)),
                     Underrun(Ms(0.1), true, Ms(16))}},
        TBufferCase{
            "GrowthStopsAtTheCeiling",
            {},
            {Play(Ms(0), kFloor), Underrun(Ms(100), true, Ms(8)), Underrun(Ms(100), true, Ms(16)),
             Underrun(Ms(100), true, Ms(32)), Underrun(Ms(100), true, Ms(60)), Underrun(Ms(100), false, Ms(60))}},
        TBufferCase{"ShrinksAQuarterAfterACalmStretchThenAStepAtATime",
                    {},
                    {Play(Ms(0), kFloor), Underrun(Ms(1), true, Ms(8)), Underrun(Ms(100), true, Ms(16)),
                     Tick(kCalm - Ms(0.1), false, Ms(16)), Tick(Ms(0.1), true, Ms(12)),
                     Tick(kStep - Ms(0.1), false, Ms(12)), Tick(Ms(0.1), true, Ms(9))}},
        // Once the machine is calm again, a key sounds at once again.
        TBufferCase{"BackAtTheFloorSoonAfterTheCalmStretch",
                    {},
                    {Play(Ms(0), kFloor), Underrun(Ms(1), true, Ms(8)), Underrun(Ms(100), true, Ms(16)),
                     Underrun(Ms(100), true, Ms(32)), Underrun(Ms(100), true, Ms(60)), Tick(kCalm, true, Ms(45)),
                     Tick(kStep, true, Ms(33.75)), Tick(kStep, true, Ms(25.312)), Tick(kStep, true, Ms(18.984)),
                     Tick(kStep, true, Ms(14.238)), Tick(kStep, true, Ms(10.678)), Tick(kStep, true, Ms(8.008)),
                     Tick(kStep, true, Ms(6.006)), Tick(kStep, true, Ms(4.504)), Tick(kStep, true, kFloor),
                     // At the floor the next step down waits the whole stretch.
                     Underrun(Ms(1), true, Ms(8)), Tick(kStep, false, Ms(8))}},
        TBufferCase{"AnUnderrunOnTheWayDownWaitsTheWholeStretchAgain",
                    {},
                    {Play(Ms(0), kFloor), Underrun(Ms(1), true, Ms(8)), Underrun(Ms(100), true, Ms(16)),
                     Tick(kCalm, true, Ms(12)), Underrun(Ms(500), true, Ms(24)), Tick(kStep, false, Ms(24)),
                     Tick(kCalm - kStep, true, Ms(18))}},
        TBufferCase{"NeverShrinksBelowTheFloor",
                    {},
                    {Play(Ms(0), kFloor), Underrun(Ms(1), true, Ms(8)), Tick(kCalm, true, Ms(6)),
                     Tick(kCalm, true, Ms(4.5)), Tick(kCalm, true, kFloor), Tick(kCalm, false, kFloor)}},
        // A pause proves nothing about how late the machine can be.
        TBufferCase{"OnlyPlayingTimeIsCalm",
                    {},
                    {Play(Ms(0), kFloor), Underrun(Ms(1), true, Ms(8)), Stop(kCalm - seconds(10), Ms(8)),
                     Tick(seconds(600), false, Ms(8)), Play(Ms(0), Ms(8)), Tick(seconds(10) - Ms(0.1), false, Ms(8)),
                     Tick(Ms(0.1), true, Ms(6))}},
        TBufferCase{"AnUnderrunStartsTheCalmStretchAgain",
                    {},
                    {Play(Ms(0), kFloor), Underrun(Ms(1), true, Ms(8)), Underrun(kCalm - seconds(1), true, Ms(16)),
                     Tick(seconds(1), false, Ms(16)), Tick(kCalm - seconds(1), true, Ms(12))}},
        // After a step down the next underrun is a new one, however soon.
        TBufferCase{"AShrinkEndsTheSameStallRule",
                    {},
                    {Play(Ms(0), kFloor), Underrun(Ms(1), true, Ms(8)), Tick(kCalm, true, Ms(6)),
                     Underrun(Ms(1), true, Ms(12))}},
        TBufferCase{"APinnedBufferNeverMoves",
                    Ms(25),
                    {Play(Ms(0), Ms(25)), Underrun(Ms(1), false, Ms(25)), Underrun(seconds(1), false, Ms(25)),
                     Tick(seconds(600), false, Ms(25))}},
        TBufferCase{"APinnedFigureIsKeptWithinReason", seconds(10), {Play(Ms(0), seconds(2))}}),
    [](const testing::TestParamInfo<TBufferCase>& row) { return row.param.Name; });

}  // namespace
}  // namespace velmora::midi
