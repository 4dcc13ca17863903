#pragma once
// Messages that wait for the synthesizer's thread, in the order they were
// sent. A message that may make the synthesizer read samples (tens of
// milliseconds) is sent on that thread, not on the caller's; every message
// after it waits behind it, so that none overtakes another, until the
// thread has caught up. In the pauses between messages the thread does
// other work (keeping neighbouring instruments loaded), but only once
// messages have paused for a while, so that it does not hold up the notes
// that follow an instrument change.
//
// The queue lives under its owner's mutex: "under the lock" means with that
// mutex held. It wakes the owner's condition variable whenever it changes.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace velmora::midi {

class TOrderedQueue {
 public:
  using TClock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kDefaultIdleDelay{300};

  // What the serving thread does.
  class TServer {
   public:
    virtual ~TServer() = default;
    // Under the lock: the thread is to return.
    virtual bool Stopping() = 0;
    // Sends one message, under the lock held in `lock`, which it may
    // release while the synthesizer works.
    virtual void Send(std::unique_lock<std::mutex>& lock, std::uint32_t message) = 0;
    // Under the lock: whether there is work for a pause, and one piece of
    // it (which may release the lock like Send).
    virtual bool HasIdleWork() = 0;
    virtual void DoIdleWork(std::unique_lock<std::mutex>& lock) = 0;
  };

  explicit TOrderedQueue(std::condition_variable& changed, TClock::duration idleDelay = kDefaultIdleDelay)
      : changed_(changed), idleDelay_(idleDelay) {}

  // Under the lock: whether a message must queue rather than go straight to
  // the synthesizer: it may read samples, or others wait or are being sent
  // before it.
  bool MustQueue(bool mayRead) const { return busy_ || !messages_.empty() || mayRead; }
  // Under the lock.
  void Push(std::uint32_t message);
  // Under the lock: a message went straight to the synthesizer and made
  // new idle work; that work, too, waits for a pause from now on.
  void Touch();
  // Under the lock: nothing waits and nothing is being sent or worked on.
  bool Idle() const { return !busy_ && messages_.empty(); }
  // Under the lock: the thread is sending or working (reading samples).
  bool Busy() const { return busy_; }

  // Serves the queue on the calling thread until the server is stopping:
  // every message in order, and idle work once nothing has been queued for
  // the idle delay and nothing waits. `lock` holds the lock throughout,
  // except while the server releases it or the thread waits.
  void Serve(std::unique_lock<std::mutex>& lock, TServer& server);

 private:
  std::condition_variable& changed_;
  const TClock::duration idleDelay_;
  std::deque<std::uint32_t> messages_;
  bool busy_ = false;
  TClock::time_point lastQueued_{};
};

}  // namespace velmora::midi
