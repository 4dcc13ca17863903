// The ALSA side of TSequencer: each call is the sequencer's own.

#include <alsa/asoundlib.h>

#include "midi/ports/AlsaSubscriptions.h"

namespace velmora::midi {

namespace {

// Open must have succeeded before the other calls, Close excepted, since they hand seq_ to the
// library unchecked. seq_ is null exactly while closed.
class TAlsaSequencer final : public TSequencer {
 public:
  ~TAlsaSequencer() override { Close(); }

  bool Open(const std::string& clientName) override {
    Close();
    // Opened for input only, as nothing is sent. Non-blocking mode is what lets TakeEvents return
    // once the queue is empty.
    if (snd_seq_open(&seq_, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK) < 0) {
      seq_ = nullptr;
      return false;
    }
    snd_seq_set_client_name(seq_, clientName.c_str());
    // The write capability lets the system client deliver its announcements here; NO_EXPORT asks
    // that other programs leave the port out of their connections.
    port_ = snd_seq_create_simple_port(seq_, "announcements", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
                                       SND_SEQ_PORT_TYPE_APPLICATION);
    // Close sets seq_ to null, so a failed port makes the return value false as well.
    if (port_ < 0) Close();
    return seq_ != nullptr;
  }

  void Close() override {
    if (seq_ != nullptr) snd_seq_close(seq_);
    seq_ = nullptr;
    port_ = -1;
  }

  std::vector<TClient> Clients() override {
    std::vector<TClient> clients;
    snd_seq_client_info_t* client = nullptr;
    snd_seq_client_info_alloca(&client);
    // The query moves to the next id above the one set, so -1 makes client 0 the first candidate.
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(seq_, client) >= 0)
      clients.push_back({snd_seq_client_info_get_client(client), snd_seq_client_info_get_pid(client),
                         snd_seq_client_info_get_name(client)});
    return clients;
  }

  std::vector<TPort> Ports(int clientId) override {
    std::vector<TPort> ports;
    snd_seq_port_info_t* port = nullptr;
    snd_seq_port_info_alloca(&port);
    snd_seq_port_info_set_client(port, clientId);
    // Again one below the first id, so that port 0 is not skipped.
    snd_seq_port_info_set_port(port, -1);
    while (snd_seq_query_next_port(seq_, port) >= 0) {
      const snd_seq_addr_t* address = snd_seq_port_info_get_addr(port);
      ports.push_back({{address->client, address->port}, snd_seq_port_info_get_name(port)});
    }
    return ports;
  }

  bool ListenToAnnouncements() override {
    return snd_seq_connect_from(seq_, port_, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE) >= 0;
  }

  std::vector<pollfd> Descriptors() override {
    const int count = snd_seq_poll_descriptors_count(seq_, POLLIN);
    std::vector<pollfd> fds(static_cast<std::size_t>(count));
    snd_seq_poll_descriptors(seq_, fds.data(), static_cast<unsigned>(count), POLLIN);
    return fds;
  }

  std::vector<TEvent> TakeEvents() override {
    std::vector<TEvent> events;
    snd_seq_event_t* event = nullptr;
    // Ends at the first negative result, normally -EAGAIN for an empty queue. The event belongs to
    // the library, so its fields are copied out before the next read.
    while (snd_seq_event_input(seq_, &event) >= 0 && event != nullptr) {
      TEvent taken;
      if (event->type == SND_SEQ_EVENT_PORT_SUBSCRIBED) {
        taken.Kind = TEvent::TKind::kPortSubscribed;
        taken.Sender = {event->data.connect.sender.client, event->data.connect.sender.port};
        taken.Dest = {event->data.connect.dest.client, event->data.connect.dest.port};
      }
      // Events of other types are passed on too, with the Kind a new TEvent has.
      events.push_back(taken);
    }
    return events;
  }

 private:
  snd_seq_t* seq_ = nullptr;
  int port_ = -1;
};

}  // namespace

std::unique_ptr<TSequencer> AlsaSequencer() { return std::make_unique<TAlsaSequencer>(); }

}  // namespace velmora::midi
