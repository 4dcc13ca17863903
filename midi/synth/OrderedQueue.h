#pragma once
// Messages that wait for the synthesizer's thread, in the order they were
// sent. Every message reaches the synthesizer on that thread, so the caller
// never waits while it reads an instrument's samples; the messages behind
// such a one wait in order, and none overtakes another. Kept for what an
// instrument change would cost the sending thread without it
// (docs/benchmarks.md, What each part buys).
//
// The queue lives under its owner's mutex: "under the lock" means with that
// mutex held. It wakes the owner's condition variable whenever it changes.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace velmora::midi {

class TOrderedQueue {
 public:
  // What the serving thread does.
  class TServer {
   public:
    virtual ~TServer() = default;
    // Under the lock: the thread is to return.
    virtual bool Stopping() = 0;
    // Sends one message, under the lock held in `lock`, which it may
    // release while the synthesizer works.
    virtual void Send(std::unique_lock<std::mutex>& lock, std::uint32_t message) = 0;
  };

  explicit TOrderedQueue(std::condition_variable& changed) : changed_(changed) {}

  // Under the lock.
  void Push(std::uint32_t message);
  // Under the lock: nothing waits and nothing is being sent.
  bool Idle() const { return !busy_ && messages_.empty(); }
  // Under the lock: the thread is sending (perhaps reading samples).
  bool Busy() const { return busy_; }

  // Serves the queue on the calling thread, every message in order, until
  // the server is stopping. `lock` holds the lock throughout, except while
  // the server releases it or the thread waits.
  void Serve(std::unique_lock<std::mutex>& lock, TServer& server);

 private:
  std::condition_variable& changed_;
  std::deque<std::uint32_t> messages_;
  bool busy_ = false;
};

}  // namespace velmora::midi
