// The watch on the ALSA sequencer's announcements, against a stand-in for
// the sequencer: which port it watches, which announcements mean a new
// subscriber of it, and what a start that cannot watch leaves behind.

#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "midi/ports/AlsaSubscriptions.h"

namespace velmora::midi {
namespace {

using TAddress = TSequencer::TAddress;
using TEvent = TSequencer::TEvent;
using TKind = TSequencer::TEvent::TKind;

// What the stand-in was asked and what it holds; shared with the test once
// the watch owns the stand-in.
struct TSequencerState {
  bool OpenFails = false;
  bool ListenFails = false;
  std::vector<TSequencer::TClient> Clients;
  std::map<int, std::vector<TSequencer::TPort>> Ports;

  std::string OpenedAs;
  int Opens = 0;
  int Closes = 0;
  bool Open = false;
  bool Listening = false;

  int Ready = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  std::mutex Mutex;
  std::condition_variable Changed;
  std::vector<TEvent> Waiting;
  std::size_t Announced = 0;
  std::size_t Taken = 0;

  ~TSequencerState() { close(Ready); }

  void Announce(const std::vector<TEvent>& events) {
    {
      const std::lock_guard<std::mutex> lock(Mutex);
      Waiting.insert(Waiting.end(), events.begin(), events.end());
      Announced += events.size();
    }
    const std::uint64_t one = 1;
    ASSERT_EQ(write(Ready, &one, sizeof one), static_cast<ssize_t>(sizeof one));
  }
  // Returns once the watch has taken every announcement so far.
  bool AllTaken() {
    std::unique_lock<std::mutex> lock(Mutex);
    return Changed.wait_for(lock, std::chrono::seconds(10), [this] { return Taken == Announced; });
  }
};

class TStandInSequencer final : public TSequencer {
 public:
  explicit TStandInSequencer(std::shared_ptr<TSequencerState> state) : state_(std::move(state)) {}

  bool Open(const std::string& clientName) override {
    ++state_->Opens;
    state_->OpenedAs = clientName;
    state_->Open = !state_->OpenFails;
    return state_->Open;
  }
  void Close() override {
    ++state_->Closes;
    state_->Open = false;
    state_->Listening = false;
  }
  std::vector<TClient> Clients() override { return state_->Clients; }
  std::vector<TPort> Ports(int client) override { return state_->Ports[client]; }
  bool ListenToAnnouncements() override {
    state_->Listening = !state_->ListenFails;
    return state_->Listening;
  }
  std::vector<pollfd> Descriptors() override { return {{state_->Ready, POLLIN, 0}}; }
  std::vector<TEvent> TakeEvents() override {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = read(state_->Ready, &count, sizeof count);
    std::vector<TEvent> events;
    {
      const std::lock_guard<std::mutex> lock(state_->Mutex);
      events.swap(state_->Waiting);
      state_->Taken += events.size();
    }
    state_->Changed.notify_all();
    return events;
  }

 private:
  std::shared_ptr<TSequencerState> state_;
};

constexpr TAddress kOwnPort{128, 1};
constexpr TAddress kOwnOtherPort{128, 0};
constexpr TAddress kWatchPort{129, 0};
constexpr TAddress kOtherProgramsPort{130, 0};
constexpr TAddress kSynthInput{131, 0};

class AlsaSubscriptionsTest : public ::testing::Test {
 protected:
  AlsaSubscriptionsTest() {
    // Ours: "Velmora" with two ports, and the watch's own client; another
    // process publishes a port of the same name.
    const int pid = static_cast<int>(getpid());
    state_->Clients = {
        {0, 0, "System"}, {130, pid + 1, "Velmora"}, {129, pid, "Velmora connections"}, {128, pid, "Velmora"}};
    state_->Ports[0] = {{{0, 1}, "Announce"}};
    state_->Ports[130] = {{kOtherProgramsPort, "Velmora"}};
    state_->Ports[129] = {{kWatchPort, "announcements"}};
    state_->Ports[128] = {{kOwnOtherPort, "Other"}, {kOwnPort, "Velmora"}};
  }

  bool Start() {
    return watch_.Start("Velmora", [this] {
      const std::lock_guard<std::mutex> lock(mutex_);
      ++subscribers_;
    });
  }
  int Subscribers() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return subscribers_;
  }

  std::shared_ptr<TSequencerState> state_ = std::make_shared<TSequencerState>();
  TAlsaSubscriptions watch_{std::make_unique<TStandInSequencer>(state_)};
  std::mutex mutex_;
  int subscribers_ = 0;
};

TEST_F(AlsaSubscriptionsTest, EachNewReaderOfItsOwnPortIsASubscriber) {
  ASSERT_TRUE(Start());
  EXPECT_EQ(state_->OpenedAs, "Velmora connections");
  EXPECT_TRUE(state_->Listening);
  state_->Announce({
      {TKind::kOther, kOwnPort, kSynthInput},                     // not a subscription
      {TKind::kPortSubscribed, kOtherProgramsPort, kSynthInput},  // the other program's port
      {TKind::kPortSubscribed, kOwnOtherPort, kSynthInput},       // another port of ours
      {TKind::kPortSubscribed, kSynthInput, kOwnPort},            // someone writing to it
      {TKind::kPortSubscribed, kOwnPort, kSynthInput},            // a reader: yes
  });
  ASSERT_TRUE(state_->AllTaken());
  // A second reader, in an announcement of its own.
  state_->Announce({{TKind::kPortSubscribed, kOwnPort, TAddress{132, 0}}});
  ASSERT_TRUE(state_->AllTaken());
  watch_.Stop();  // the thread has acted on everything it took
  EXPECT_EQ(Subscribers(), 2);
  EXPECT_FALSE(state_->Open);
}

TEST_F(AlsaSubscriptionsTest, AStartThatCannotWatchClosesTheSequencer) {
  struct TCase {
    const char* Why;
    bool OpenFails, NoOwnPort, ListenFails;
  };
  for (const TCase& c : {TCase{"no sequencer", true, false, false}, TCase{"no port of ours", false, true, false},
                         TCase{"no announcements", false, false, true}}) {
    SCOPED_TRACE(c.Why);
    state_->OpenFails = c.OpenFails;
    state_->ListenFails = c.ListenFails;
    if (c.NoOwnPort) state_->Ports[128] = {{kOwnOtherPort, "Other"}};
    EXPECT_FALSE(Start());
    EXPECT_FALSE(state_->Open);
  }
  watch_.Stop();  // nothing to stop
}

TEST_F(AlsaSubscriptionsTest, StopEndsTheWatchAndAStartBeginsAnew) {
  for (int run = 1; run <= 2; ++run) {
    ASSERT_TRUE(Start());
    watch_.Stop();
    EXPECT_EQ(state_->Opens, run);
    EXPECT_EQ(state_->Closes, run);
  }
  EXPECT_EQ(Subscribers(), 0);
}

TEST(AlsaSubscriptionsWithoutSequencer, DoNotStart) {
  TAlsaSubscriptions watch(nullptr);
  EXPECT_FALSE(watch.Start("Velmora", [] {}));
}

}  // namespace
}  // namespace velmora::midi
