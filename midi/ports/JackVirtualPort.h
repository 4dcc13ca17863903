#pragma once
// Velmora's own JACK MIDI output, which other programs connect to. Each new
// connection first gets the last program change sent on each channel, so a
// synthesizer connected after start-up plays the instrument the panel
// shows. A JACK server that restarts gets the port again.

#include <jack/jack.h>
#include <jack/ringbuffer.h>

#include <array>
#include <cstddef>
#include <string>

#include "midi/JackClient.h"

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
  // sends. While the server is away only program changes are kept, for the
  // connections to come.
  void Send(const unsigned char* bytes, std::size_t size);
  void Close();

 private:
  // On every connection: the port, and what was sent while the server was
  // away (only its program changes count).
  bool SetUp(jack_client_t* client);
  static int Process(jack_nframes_t frames, void* self);
  // Takes every message out of the ring, remembering the program changes,
  // and writes each into the MIDI buffer `buffer` unless it is null.
  void TakeMessages(void* buffer);

  std::string name_;
  jack_port_t* port_ = nullptr;
  // Messages to send, each as its size byte and its bytes.
  jack_ringbuffer_t* ring_ = nullptr;
  // Kept by whoever reads the ring (the process callback, or SetUp between
  // two connections): the connections of the last cycle and the program of
  // each channel (-1 before the first).
  int connections_ = 0;
  std::array<int, 16> programs_{};
  // Last: closed first, as its callback reads the rest.
  TJackClient client_;
};

}  // namespace velmora::midi
