// The synthesizer's ordered queue, served on a thread of its own with a
// server that records what it is given and can hold a send back.

#include "midi/synth/OrderedQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace velmora::midi {
namespace {

class TRecordingServer final : public TOrderedQueue::TServer {
 public:
  bool Stopping() override { return Stop; }
  void Send(std::unique_lock<std::mutex>& lock, std::uint32_t message) override {
    Log.push_back("send " + std::to_string(message));
    if (message != HoldBack) return;
    // As the synthesizer reading samples: the lock is free meanwhile.
    lock.unlock();
    Entered.set_value();
    Release.wait();
    lock.lock();
  }

  bool Stop = false;
  std::vector<std::string> Log;
  std::uint32_t HoldBack = 0;  // 0: none
  std::promise<void> Entered;
  std::shared_future<void> Release;
};

class OrderedQueue : public testing::Test {
 protected:
  void Start() {
    queue_ = std::make_unique<TOrderedQueue>(changed_);
    thread_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      queue_->Serve(lock, server_);
    });
  }
  void TearDown() override {
    if (!thread_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      server_.Stop = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  // Until the queue is idle.
  void WaitUntilDone() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return queue_->Idle(); });
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  TRecordingServer server_;
  std::unique_ptr<TOrderedQueue> queue_;
  std::thread thread_;
};

TEST_F(OrderedQueue, MessagesSentWhileOneIsBeingSentWaitBehindItInOrder) {
  std::promise<void> release;
  server_.Release = release.get_future().share();
  server_.HoldBack = 1;
  Start();
  {
    std::lock_guard lock(mutex_);
    EXPECT_TRUE(queue_->Idle());
    queue_->Push(1);
  }
  server_.Entered.get_future().wait();
  {
    std::lock_guard lock(mutex_);
    EXPECT_TRUE(queue_->Busy());
    EXPECT_FALSE(queue_->Idle());
    // Messages sent meanwhile must not overtake the one being sent.
    queue_->Push(2);
    queue_->Push(3);
  }
  release.set_value();
  WaitUntilDone();
  std::lock_guard lock(mutex_);
  EXPECT_EQ(server_.Log, (std::vector<std::string>{"send 1", "send 2", "send 3"}));
  EXPECT_TRUE(queue_->Idle());
}

}  // namespace
}  // namespace velmora::midi
