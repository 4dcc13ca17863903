/*
 * Watches for subscriptions to a port that this process has published, and calls back for each
 * one. Start finds the port, subscribes to the system's announcements and starts a thread, which
 * sleeps in poll until the sequencer or the eventfd wakes it. Stop writes to the eventfd, joins
 * the thread and only then releases what it used. The port must exist before Start, which
 * otherwise returns false.
 */
#include "midi/ports/AlsaSubscriptions.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace velmora::midi {

namespace {

// The port `name` of this process's client `name`: another program may
// publish a port of the same name, and the watch's own client is named
// otherwise.
bool FindOwnPort(TSequencer& sequencer, const std::string& name, TSequencer::TAddress& address) {
  for (const TSequencer::TClient& client : sequencer.Clients()) {
    if (client.Pid != getpid() || client.Name != name) continue;
    for (const TSequencer::TPort& port : sequencer.Ports(client.Id)) {
      if (port.Name != name) continue;
      address = port.Address;
      return true;
    }
  }
  return false;
}

}  // namespace

#if !defined(VELMORA_HAVE_ALSA)
std::unique_ptr<TSequencer> AlsaSequencer() { return nullptr; }
#endif

TAlsaSubscriptions::TAlsaSubscriptions(std::unique_ptr<TSequencer> sequencer) : sequencer_(std::move(sequencer)) {}

TAlsaSubscriptions::~TAlsaSubscriptions() { Stop(); }

bool TAlsaSubscriptions::Start(const std::string& name, std::function<void()> subscribed) {
  Stop();
  if (!sequencer_ || !sequencer_->Open(name + " connections")) return false;
  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0 || !FindOwnPort(*sequencer_, name, watched_) || !sequencer_->ListenToAnnouncements()) {
    if (wake_ >= 0) close(wake_);
    wake_ = -1;
    sequencer_->Close();
    return false;
  }
  subscribed_ = std::move(subscribed);
  started_ = true;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void TAlsaSubscriptions::Run() {
  std::vector<pollfd> fds = sequencer_->Descriptors();
  // Kept last, so that fds.back() below is the wake descriptor however many the sequencer has.
  fds.push_back({wake_, POLLIN, 0});
  for (;;) {
    if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
    if (fds.back().revents != 0) return;
    for (const TSequencer::TEvent& event : sequencer_->TakeEvents()) {
      // Runs on the watching thread, so the callback must not call Stop, which would join its own
      // thread.
      if (event.Kind == TSequencer::TEvent::TKind::kPortSubscribed && event.Sender == watched_) subscribed_();
    }
  }
}

void TAlsaSubscriptions::Stop() {
  if (!started_) return;
  started_ = false;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one);
  // Needed even when Run has already returned on a poll error: the thread stays joinable until
  // then.
  thread_.join();
  close(wake_);
  wake_ = -1;
  sequencer_->Close();
}

}  // namespace velmora::midi
