#pragma once
// An output for the tests (and the fuzz targets): it keeps every message it
// is given, counts Prepare, Open and Close, and can be told to fail Open.
// Messages are recorded whether or not Open succeeded: the recorder shows
// what the note engine sent to its backend, not what a device would have
// sounded. A message after Close, before any new Open, is a fault of the
// program: it ends the test program at once with a message, so that no test
// can let it pass unnoticed and a fuzz target counts it as a crash.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "midi/MidiOutput.h"

namespace velmora::midi {

class TRecordingOutput final : public TMidiOutput {
 public:
  void Prepare() override { ++PrepareCount; }
  bool Open() override {
    ++OpenCount;
    closed_ = false;
    return !FailOpen;
  }
  void ShortMsg(std::uint32_t message) override {
    if (closed_) {
      std::fprintf(stderr, "TRecordingOutput: message %06x sent after Close()\n", static_cast<unsigned>(message));
      std::abort();
    }
    Messages.push_back(message);
    if (OnSend) OnSend(message);
  }
  void Close() override {
    ++CloseCount;
    closed_ = true;
  }

  // Every message in the order it was sent.
  std::vector<std::uint32_t> Messages;
  int PrepareCount = 0;
  int OpenCount = 0;
  int CloseCount = 0;
  // Open() returns false when set, as a missing device would.
  bool FailOpen = false;
  // Called after each message is recorded; lets a test merge the messages
  // with other events into one trace.
  std::function<void(std::uint32_t)> OnSend;

 private:
  bool closed_ = false;
};

}  // namespace velmora::midi
