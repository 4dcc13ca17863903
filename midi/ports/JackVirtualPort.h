#pragma once
// Velmora's own JACK MIDI output, which other programs connect to. Each new
// connection first gets the last program change sent on each channel, so a
// synthesizer connected after start-up plays the instrument the panel
// shows.

#include <jack/jack.h>
#include <jack/ringbuffer.h>

#include <array>
#include <cstddef>

namespace velmora::midi {

class TJackVirtualPort {
 public:
  TJackVirtualPort() = default;
  ~TJackVirtualPort();
  TJackVirtualPort(const TJackVirtualPort&) = delete;
  TJackVirtualPort& operator=(const TJackVirtualPort&) = delete;

  // A client and an output port both called `name`; false without a server.
  bool Open(const char* name);
  // One message of 1 to 3 bytes, delivered in the next cycle. One thread
  // sends.
  void Send(const unsigned char* bytes, std::size_t size);
  void Close();

 private:
  static int Process(jack_nframes_t frames, void* self);

  jack_client_t* client_ = nullptr;
  jack_port_t* port_ = nullptr;
  // Messages to send, each as its size byte and its bytes.
  jack_ringbuffer_t* ring_ = nullptr;
  // Kept by the process callback alone: the connections of the last cycle
  // and the program of each channel (-1 before the first).
  int connections_ = 0;
  std::array<int, 16> programs_{};
};

}  // namespace velmora::midi
