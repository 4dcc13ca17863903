// The neighbour keeper: which hidden channel takes which instrument next.

#include "midi/synth/NeighbourKeeper.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>

#include "midi/synth/SynthChannels.h"

namespace velmora::midi {
namespace {

using TChange = TNeighbourKeeper::TChange;
constexpr int kNone = kNoProgram;

struct TKeeperCase {
  const char* Name;
  int Channel1;                 // channel 1's program
  // In the order of kChannels, so the first entry belongs to channel 16.
  std::array<int, 3> Kept;      // the hidden channels' programs
  std::optional<TChange> Next;  // nothing: all in place
};

TEST(NeighbourKeeper, BringsTheHiddenChannelsToChannel1sInstrumentAndItsNeighbours) {
  // The wanted programs are the one before, the instrument and the one after, wrapping within 0 to
  // 127. After a step up to 1 they are 0, 1 and 2; with 127, 0 and 1 kept, only 127 is stale, so
  // its channel 16 takes 2. Programs already present stay on whichever channel holds them, which
  // saves loading them again.
  const TKeeperCase cases[] = {
      {"first the one before, on the first free channel", 0, {kNone, kNone, kNone}, TChange{16, 127}},
      {"channel 1 without a program counts as the piano", kNone, {kNone, kNone, kNone}, TChange{16, 127}},
      {"then the instrument itself", 0, {127, kNone, kNone}, TChange{17, 0}},
      {"then the one after", 0, {127, 0, kNone}, TChange{18, 1}},
      {"all three in place", 0, {127, 0, 1}, std::nullopt},
      {"in any order", 0, {1, 127, 0}, std::nullopt},
      {"a step up replaces only the one left behind", 1, {127, 0, 1}, TChange{16, 2}},
      {"a step down likewise", 0, {0, 1, 2}, TChange{18, 127}},
      {"wraps at the top", 127, {kNone, kNone, kNone}, TChange{16, 126}},
      {"wraps at the top, the one after", 127, {126, 127, kNone}, TChange{18, 0}},
      {"a jump replaces all, lowest first", 60, {127, 0, 1}, TChange{16, 59}},
  };
  for (const TKeeperCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::array<int, kSynthChannels> programs{};
    // Zero would not do as "no program", since 0 is a real one.
    programs.fill(kNone);
    programs[0] = c.Channel1;
    for (std::size_t i = 0; i < c.Kept.size(); ++i)
      programs[static_cast<std::size_t>(TNeighbourKeeper::kChannels[i])] = c.Kept[i];
    TNeighbourKeeper keeper;
    // Without this the keeper has not started and would propose nothing.
    keeper.ProgramChanged(0);
    EXPECT_EQ(keeper.Next(programs), c.Next);
  }
}

TEST(NeighbourKeeper, StartsWithTheFirstProgramChangeOnChannel1) {
  std::array<int, kSynthChannels> programs{};
  programs.fill(kNone);
  TNeighbourKeeper keeper;
  EXPECT_EQ(keeper.Next(programs), std::nullopt);
  // Program changes on other channels do not start it.
  keeper.ProgramChanged(1);
  keeper.ProgramChanged(9);
  EXPECT_FALSE(keeper.Started());
  EXPECT_EQ(keeper.Next(programs), std::nullopt);
  keeper.ProgramChanged(0);
  EXPECT_TRUE(keeper.Started());
  EXPECT_EQ(keeper.Next(programs), (TChange{16, 127}));
}

// [MIDI] Channel: the keeper follows the keyboard's channel, and starts with
// its first program change; on the drum channel it keeps nothing.
TEST(NeighbourKeeper, FollowsTheKeyboardsChannel) {
  std::array<int, kSynthChannels> programs{};
  programs.fill(kNone);
  // The two channels differ so that the answer shows which is followed: channel index 4 with
  // program 10 gives 9, whereas index 0 would give 39.
  programs[0] = 40;
  programs[4] = 10;
  TNeighbourKeeper keeper(4);
  keeper.ProgramChanged(0);
  EXPECT_FALSE(keeper.Started());
  keeper.ProgramChanged(4);
  EXPECT_TRUE(keeper.Started());
  EXPECT_EQ(keeper.Next(programs), (TChange{16, 9}));
  programs[4] = kNone;
  // The answer comes from the array passed in, so the same keeper now treats its channel as the
  // piano and wants 127 first.
  EXPECT_EQ(keeper.Next(programs), (TChange{16, 127}));

  TNeighbourKeeper drums(kDrumChannel);
  drums.ProgramChanged(kDrumChannel);
  // Even a program change on its own channel does not start a keeper for the drums.
  EXPECT_FALSE(drums.Started());
  EXPECT_EQ(drums.Next(programs), std::nullopt);
}

}  // namespace
}  // namespace velmora::midi
