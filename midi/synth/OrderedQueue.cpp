#include "midi/synth/OrderedQueue.h"

namespace velmora::midi {

void TOrderedQueue::Push(std::uint32_t message) {
  messages_.push_back(message);
  Touch();
}

void TOrderedQueue::Touch() {
  lastQueued_ = TClock::now();
  changed_.notify_all();
}

void TOrderedQueue::Serve(std::unique_lock<std::mutex>& lock, TServer& server) {
  for (;;) {
    if (server.Stopping()) return;
    if (!messages_.empty()) {
      const std::uint32_t message = messages_.front();
      messages_.pop_front();
      busy_ = true;
      server.Send(lock, message);
      busy_ = false;
      changed_.notify_all();
      continue;
    }
    if (!server.HasIdleWork()) {
      changed_.wait(lock);
      continue;
    }
    const TClock::time_point due = lastQueued_ + idleDelay_;
    if (TClock::now() < due) {
      changed_.wait_until(lock, due);
      continue;
    }
    busy_ = true;
    server.DoIdleWork(lock);
    busy_ = false;
    changed_.notify_all();
  }
}

}  // namespace velmora::midi
