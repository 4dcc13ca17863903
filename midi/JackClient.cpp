#include "midi/JackClient.h"

#include <system_error>
#include <utility>

namespace velmora::midi {

jack_client_t* TJackClient::Connect() {
  jack_status_t status{};
  // Never start a server: one that runs is the user's choice of sound system.
  jack_client_t* client = jack_client_open(name_.c_str(), JackNoStartServer, &status);
  if (client == nullptr) return nullptr;
  jack_on_shutdown(client, OnShutdown, this);
  if (!setup_(client)) {
    jack_client_close(client);
    return nullptr;
  }
  return client;
}

bool TJackClient::Open(const char* name, TSetup setup) {
  Close();
  name_ = name;
  setup_ = std::move(setup);
  lost_ = false;
  closing_ = false;
  client_ = Connect();
  if (client_ == nullptr) return false;
  connected_.store(true, std::memory_order_release);
  try {
    reconnecting_ = std::thread([this] { Reconnect(); });
  } catch (const std::system_error&) {
    // No thread to spare: the client works, only a restarted server is not
    // found again.
  }
  return true;
}

void TJackClient::Reconnect() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return lost_ || closing_; });
    if (closing_) return;
    // libjack lets a client go only outside its shutdown callback; the
    // process callback has stopped with the server.
    lock.unlock();
    jack_client_close(client_);
    client_ = nullptr;
    lock.lock();
    while (!closing_) {
      lock.unlock();
      jack_client_t* client = Connect();
      lock.lock();
      if (client != nullptr) {
        client_ = client;
        lost_ = false;
        connected_.store(true, std::memory_order_release);
        break;
      }
      changed_.wait_for(lock, kRetry, [this] { return closing_; });
    }
  }
}

void TJackClient::OnShutdown(void* self) {
  auto& client = *static_cast<TJackClient*>(self);
  client.connected_.store(false, std::memory_order_release);
  {
    std::lock_guard lock(client.mutex_);
    client.lost_ = true;
  }
  client.changed_.notify_all();
}

void TJackClient::Close() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  if (reconnecting_.joinable()) reconnecting_.join();
  connected_.store(false, std::memory_order_release);
  if (client_ != nullptr) {
    // Not under mutex_: closing waits for libjack's thread, which may be in
    // OnShutdown.
    jack_deactivate(client_);
    jack_client_close(client_);
    client_ = nullptr;
  }
}

}  // namespace velmora::midi
