/*
 * Passes pushed messages to one serving loop, first in, first out.
 */
#include "midi/synth/OrderedQueue.h"

namespace velmora::midi {

void TOrderedQueue::Push(std::uint32_t message) {
  messages_.push_back(message);
  changed_.notify_all();
}

void TOrderedQueue::Serve(std::unique_lock<std::mutex>& lock, TServer& server) {
  for (;;) {
    if (server.Stopping()) return;
    if (messages_.empty()) {
      changed_.wait(lock);
      continue;
    }
    const std::uint32_t message = messages_.front();
    messages_.pop_front();
    // The message has already left the deque, so busy_ keeps Idle() false while Send has the lock
    // released.
    busy_ = true;
    server.Send(lock, message);
    busy_ = false;
    changed_.notify_all();
  }
}

}  // namespace velmora::midi
