#include "midi/ports/JackVirtualPort.h"

#include <jack/midiport.h>

namespace velmora::midi {

namespace {
constexpr std::size_t kRingBytes = 1 << 14;
}

TJackVirtualPort::~TJackVirtualPort() { Close(); }

bool TJackVirtualPort::Open(const char* name) {
  Close();
  programs_.fill(-1);
  name_ = name;
  ring_ = jack_ringbuffer_create(kRingBytes);
  if (ring_ == nullptr || !client_.Open(name, [this](jack_client_t* client) { return SetUp(client); })) {
    Close();
    return false;
  }
  return true;
}

bool TJackVirtualPort::SetUp(jack_client_t* client) {
  // Notes sent while the server was away would all sound at once now.
  TakeMessages(nullptr);
  connections_ = 0;
  port_ = jack_port_register(client, name_.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  return port_ != nullptr && jack_set_process_callback(client, Process, this) == 0 && jack_activate(client) == 0;
}

void TJackVirtualPort::Send(const unsigned char* bytes, std::size_t size) {
  if (ring_ == nullptr || size == 0 || size > 3) return;
  if (!client_.Connected() && (bytes[0] & 0xF0) != 0xC0) return;
  if (jack_ringbuffer_write_space(ring_) < size + 1) return;  // a full buffer drops the message
  const char length = static_cast<char>(size);
  // The reader takes a message only once its bytes are all there.
  jack_ringbuffer_write(ring_, &length, 1);
  jack_ringbuffer_write(ring_, reinterpret_cast<const char*>(bytes), size);
}

void TJackVirtualPort::Close() {
  // The process callback stops before the buffer it reads goes.
  client_.Close();
  port_ = nullptr;
  if (ring_ != nullptr) {
    jack_ringbuffer_free(ring_);
    ring_ = nullptr;
  }
}

void TJackVirtualPort::TakeMessages(void* buffer) {
  for (;;) {
    char length = 0;
    if (jack_ringbuffer_peek(ring_, &length, 1) < 1) break;
    const auto size = static_cast<std::size_t>(length);
    if (jack_ringbuffer_read_space(ring_) < size + 1) break;
    jack_ringbuffer_read_advance(ring_, 1);
    unsigned char bytes[3] = {};
    jack_ringbuffer_read(ring_, reinterpret_cast<char*>(bytes), size);
    if (size == 2 && (bytes[0] & 0xF0) == 0xC0) programs_[bytes[0] & 0x0F] = bytes[1];
    // All at the cycle's first frame, in the order sent.
    if (buffer != nullptr) jack_midi_event_write(buffer, 0, bytes, size);
  }
}

int TJackVirtualPort::Process(jack_nframes_t frames, void* arg) {
  auto* self = static_cast<TJackVirtualPort*>(arg);
  void* buffer = jack_port_get_buffer(self->port_, frames);
  jack_midi_clear_buffer(buffer);
  // The graph of this cycle holds a connection the last one did not: the
  // programs go out first, to every connection (the port has one buffer).
  const int connections = jack_port_connected(self->port_);
  if (connections > self->connections_) {
    for (std::size_t channel = 0; channel < self->programs_.size(); ++channel) {
      if (self->programs_[channel] < 0) continue;
      const unsigned char change[2] = {static_cast<unsigned char>(0xC0 | channel),
                                       static_cast<unsigned char>(self->programs_[channel])};
      jack_midi_event_write(buffer, 0, change, sizeof change);
    }
  }
  self->connections_ = connections;
  self->TakeMessages(buffer);
  return 0;
}

}  // namespace velmora::midi
