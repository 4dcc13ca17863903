/*
 * Plays scripted sequences of rendered frames and wakes on a gate, checking what each call returns
 * and whether the gate is paused at the end. The gate starts paused and pauses again once 1000
 * quiet frames have come in a row, with sound or a wake starting the count afresh. Waking returns
 * whether it was paused; rendering returns true only from the call that pauses it.
 */
#include "midi/synth/IdleGate.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace velmora::midi {
namespace {

constexpr int kQuiet = 1000;

// One step: render `Frames` frames (quiet or not), or wake the gate when
// Frames is 0. `Expect` is what the call returns.
struct TStep {
  int Frames;
  bool Quiet;
  bool Expect;
};

struct TGateCase {
  const char* Name;
  std::vector<TStep> Steps;
  bool PausedAtEnd;
};

// GoogleTest finds this by argument type and prints the name in place of raw bytes.
void PrintTo(const TGateCase& row, std::ostream* out) { *out << row.Name; }

constexpr TStep Wake(bool wasPaused) { return {0, false, wasPaused}; }
constexpr TStep Quiet(int frames, bool pauses = false) { return {frames, true, pauses}; }
constexpr TStep Loud(int frames) { return {frames, false, false}; }

class IdleGateSequence : public testing::TestWithParam<TGateCase> {};

TEST_P(IdleGateSequence, PausesOnlyAfterEnoughQuietAndWakesOnce) {
  TIdleGate gate(kQuiet);
  int index = 0;
  for (const TStep& step : GetParam().Steps) {
    const bool result = step.Frames == 0 ? gate.Wake() : gate.Rendered(step.Frames, step.Quiet);
    EXPECT_EQ(result, step.Expect) << "step " << index;
    ++index;
  }
  EXPECT_EQ(gate.Paused(), GetParam().PausedAtEnd);
}

// In the case at the limit, 600 + 399 gives 999 quiet frames and no pause; one more frame makes
// 1000 and pauses.
INSTANTIATE_TEST_SUITE_P(
    Sequences, IdleGateSequence,
    testing::Values(
        TGateCase{"StartsPaused", {}, true}, TGateCase{"FirstNoteWakes", {Wake(true), Wake(false)}, false},
        TGateCase{"FramesPulledWhilePausedChangeNothing", {Quiet(5000), Loud(10)}, true},
        TGateCase{"PausesWhenQuietReachesTheLimit", {Wake(true), Quiet(600), Quiet(399), Quiet(1, true)}, true},
        TGateCase{"PausesOnceOnly", {Wake(true), Quiet(kQuiet, true), Quiet(kQuiet), Quiet(kQuiet)}, true},
        TGateCase{"SoundRestartsTheCount", {Wake(true), Quiet(900), Loud(64), Quiet(900), Quiet(100, true)}, true},
        TGateCase{"ANoteRestartsTheCount", {Wake(true), Quiet(900), Wake(false), Quiet(900)}, false},
        TGateCase{"WakesAgainAfterAPause", {Wake(true), Quiet(kQuiet, true), Wake(true), Quiet(999)}, false}),
    [](const testing::TestParamInfo<TGateCase>& row) { return row.param.Name; });

}  // namespace
}  // namespace velmora::midi
