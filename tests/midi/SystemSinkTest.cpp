/*
 * Checks the sink that picks among several candidates when it is started. Fake sinks and their
 * factories write each event to one shared log, and comparing it shows that candidates are made
 * one at a time, in order, and that none is made after one has started. It also shows where wake
 * calls end up, before and after the choice.
 */
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "midi/synth/sinks/SystemSink.h"

namespace velmora::midi {
namespace {

// What happened to the fake sinks, in order: "made 1", "start 1", "wake 1".
using TLog = std::vector<std::string>;

class TFakeSink final : public TAudioSink {
 public:
  // Keeps a reference to the log, so the log must outlive the sink; the tests declare it first.
  TFakeSink(TLog& log, int id, bool starts) : log_(log), id_(id), starts_(starts) {}
  bool Start(int sampleRate, TRender render) override {
    log_.push_back("start " + std::to_string(id_));
    // Adding the id makes the rate tell which sink answered: 48002 can only come from the second.
    rate_ = sampleRate + id_;
    // Fails on an empty callback, so a success also proves that the render function was passed on.
    return starts_ && render != nullptr;
  }
  void Wake() override { log_.push_back("wake " + std::to_string(id_)); }
  int SampleRate() const override { return rate_; }

 private:
  TLog& log_;
  const int id_;
  const bool starts_;
  int rate_ = 0;
};

struct TChoiceCase {
  const char* Name;
  // Whether each candidate's Start succeeds, in the order given.
  std::vector<bool> Starts;
  // The wake comes when no candidate has been made yet, so it has to be remembered until one has
  // started. If none starts, no wake may show up in the log.
  bool WakeBeforeStart;
  bool Expect;
  TLog ExpectLog;
  // The chosen candidate's id, 0 for none.
  int Chosen;
};

void PrintTo(const TChoiceCase& row, std::ostream* out) { *out << row.Name; }

class SystemSinkChoice : public testing::TestWithParam<TChoiceCase> {};

TEST_P(SystemSinkChoice, FirstThatStartsWinsAndGetsTheEarlyWake) {
  TLog log;
  std::vector<TSinkFactory> candidates;
  for (std::size_t i = 0; i < GetParam().Starts.size(); ++i) {
    // Ids start at 1, which leaves 0 free to mean that none was chosen.
    const int id = static_cast<int>(i) + 1;
    const bool starts = GetParam().Starts[i];
    // The id and outcome are captured by value because the factory runs after this loop iteration
    // has ended.
    candidates.emplace_back([&log, id, starts] {
      log.push_back("made " + std::to_string(id));
      return std::make_unique<TFakeSink>(log, id, starts);
    });
  }
  const std::unique_ptr<TAudioSink> sink = CreateFirstSink(std::move(candidates));
  if (GetParam().WakeBeforeStart) sink->Wake();
  // Before the start there is no chosen sink to ask, so the rate is 0; after a start in which
  // every candidate fails it must still be 0.
  EXPECT_EQ(sink->SampleRate(), 0);
  EXPECT_EQ(sink->Start(48000, [](float*, int, int) { return false; }), GetParam().Expect);
  EXPECT_EQ(sink->SampleRate(), GetParam().Chosen == 0 ? 0 : 48000 + GetParam().Chosen);
  EXPECT_EQ(log, GetParam().ExpectLog);
}

// The candidates stand for PipeWire's own stream, the pulse stream and JACK.
INSTANTIATE_TEST_SUITE_P(
    Candidates, SystemSinkChoice,
    testing::Values(
        TChoiceCase{"FirstStarts", {true, true, true}, false, true, {"made 1", "start 1"}, 1},
        TChoiceCase{"FallsToTheNext", {false, true, true}, false, true, {"made 1", "start 1", "made 2", "start 2"}, 2},
        TChoiceCase{"LastResort",
                    {false, false, true},
                    false,
                    true,
                    {"made 1", "start 1", "made 2", "start 2", "made 3", "start 3"},
                    3},
        TChoiceCase{"NoneStarts", {false, false}, true, false, {"made 1", "start 1", "made 2", "start 2"}, 0},
        TChoiceCase{"NoCandidates", {}, false, false, {}, 0},
        TChoiceCase{"EarlyWakeReachesOnlyTheChosen",
                    {false, true},
                    true,
                    true,
                    {"made 1", "start 1", "made 2", "start 2", "wake 2"},
                    2}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST(SystemSinkTest, WakeAfterStartGoesStraightToTheChosen) {
  TLog log;
  const std::unique_ptr<TAudioSink> sink =
      CreateFirstSink({[&log] { return std::make_unique<TFakeSink>(log, 1, true); }});
  ASSERT_TRUE(sink->Start(48000, [](float*, int, int) { return false; }));
  sink->Wake();
  sink->Wake();
  // Two wakes give two entries, so they are not merged into one. This factory logs nothing itself,
  // hence no "made 1".
  EXPECT_EQ(log, (TLog{"start 1", "wake 1", "wake 1"}));
}

}  // namespace
}  // namespace velmora::midi
