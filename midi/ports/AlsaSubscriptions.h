#pragma once
// Watches the ALSA sequencer for new subscriptions to a port of this
// process, on a thread of its own: the sequencer announces every new
// connection on its System:Announce port.

#include <functional>
#include <memory>
#include <string>

namespace velmora::midi {

class TAlsaSubscriptions {
 public:
  TAlsaSubscriptions();
  ~TAlsaSubscriptions();
  TAlsaSubscriptions(const TAlsaSubscriptions&) = delete;
  TAlsaSubscriptions& operator=(const TAlsaSubscriptions&) = delete;

  // Watches the port called `name` of this process's client called `name`;
  // `subscribed` runs on the watching thread for each new subscriber. False
  // when there is no such port or no sequencer.
  bool Start(const std::string& name, std::function<void()> subscribed);
  void Stop();

 private:
  struct TState;
  std::unique_ptr<TState> state_;
};

}  // namespace velmora::midi
