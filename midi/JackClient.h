#pragma once
// A JACK client that outlives its server. When the server goes away (it
// ended, or was killed), the client is let go; once a server of the same
// name answers again, the client is opened anew and set up as the first
// time, with its ports, callbacks and connections. Between the two the
// owner's process callback is not called.

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace velmora::midi {

class TJackClient {
 public:
  // Registers the ports, sets the process callback and activates the
  // client, then may connect its ports; false when the client cannot be
  // used. Runs at every connection, never beside the process callback.
  using TSetup = std::function<bool(jack_client_t* client)>;

  // How often a server that went away is looked for: the client is back
  // within this of the server's return.
  static constexpr std::chrono::milliseconds kRetry{200};

  TJackClient() = default;
  ~TJackClient() { Close(); }
  TJackClient(const TJackClient&) = delete;
  TJackClient& operator=(const TJackClient&) = delete;

  // Opens the client `name` on a running server (never starting one) and
  // sets it up. False without a server or when the setup fails; nothing is
  // looked for then.
  bool Open(const char* name, TSetup setup);
  // Whether the client is on a server now; any thread.
  bool Connected() const { return connected_.load(std::memory_order_acquire); }
  // Closes the client and stops looking for its server. The process
  // callback has returned for good when this returns.
  void Close();

 private:
  // A client opened and set up, or null.
  jack_client_t* Connect();
  void Reconnect();
  static void OnShutdown(void* self);

  std::string name_;
  TSetup setup_;
  // Owned by the thread that opened it: Open's, then the reconnecting one.
  jack_client_t* client_ = nullptr;
  std::atomic<bool> connected_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  // Under mutex_.
  bool lost_ = false;
  bool closing_ = false;
  std::thread reconnecting_;
};

}  // namespace velmora::midi
