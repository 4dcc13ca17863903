#include "midi/ports/AlsaSubscriptions.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace velmora::midi {

struct TAlsaSubscriptions::TState {
  snd_seq_t* Seq = nullptr;
  int Wake = -1;  // written to end the thread
  snd_seq_addr_t Watched{};
  std::function<void()> Subscribed;
  std::thread Thread;

  void Run() {
    const int count = snd_seq_poll_descriptors_count(Seq, POLLIN);
    std::vector<pollfd> fds(static_cast<std::size_t>(count) + 1);
    snd_seq_poll_descriptors(Seq, fds.data(), static_cast<unsigned>(count), POLLIN);
    fds[static_cast<std::size_t>(count)] = {Wake, POLLIN, 0};
    for (;;) {
      if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
      if (fds.back().revents != 0) return;
      snd_seq_event_t* event = nullptr;
      while (snd_seq_event_input(Seq, &event) >= 0 && event != nullptr) {
        if (event->type == SND_SEQ_EVENT_PORT_SUBSCRIBED && event->data.connect.sender.client == Watched.client &&
            event->data.connect.sender.port == Watched.port)
          Subscribed();
      }
    }
  }
};

namespace {

// The address of the port `name` of this process's client `name`.
bool FindOwnPort(snd_seq_t* seq, const std::string& name, snd_seq_addr_t& address) {
  snd_seq_client_info_t* client = nullptr;
  snd_seq_port_info_t* port = nullptr;
  snd_seq_client_info_alloca(&client);
  snd_seq_port_info_alloca(&port);
  snd_seq_client_info_set_client(client, -1);
  while (snd_seq_query_next_client(seq, client) >= 0) {
    if (snd_seq_client_info_get_pid(client) != getpid() || name != snd_seq_client_info_get_name(client)) continue;
    snd_seq_port_info_set_client(port, snd_seq_client_info_get_client(client));
    snd_seq_port_info_set_port(port, -1);
    while (snd_seq_query_next_port(seq, port) >= 0) {
      if (name != snd_seq_port_info_get_name(port)) continue;
      address = *snd_seq_port_info_get_addr(port);
      return true;
    }
  }
  return false;
}

}  // namespace

TAlsaSubscriptions::TAlsaSubscriptions() = default;

TAlsaSubscriptions::~TAlsaSubscriptions() { Stop(); }

bool TAlsaSubscriptions::Start(const std::string& name, std::function<void()> subscribed) {
  Stop();
  auto state = std::make_unique<TState>();
  if (snd_seq_open(&state->Seq, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK) < 0) return false;
  snd_seq_set_client_name(state->Seq, (name + " connections").c_str());
  // A port no one else may connect to, subscribed to the announcements.
  const int port = snd_seq_create_simple_port(
      state->Seq, "announcements", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT, SND_SEQ_PORT_TYPE_APPLICATION);
  state->Wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (port < 0 || state->Wake < 0 || !FindOwnPort(state->Seq, name, state->Watched) ||
      snd_seq_connect_from(state->Seq, port, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE) < 0) {
    if (state->Wake >= 0) close(state->Wake);
    snd_seq_close(state->Seq);
    return false;
  }
  state->Subscribed = std::move(subscribed);
  state->Thread = std::thread([s = state.get()] { s->Run(); });
  state_ = std::move(state);
  return true;
}

void TAlsaSubscriptions::Stop() {
  if (!state_) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(state_->Wake, &one, sizeof one);
  state_->Thread.join();
  close(state_->Wake);
  snd_seq_close(state_->Seq);
  state_.reset();
}

}  // namespace velmora::midi
