#pragma once
// An output for the tests (and the fuzz targets): it keeps every message it is given, counts Prepare,
// Open and Close, and can be told to fail Open. Messages are recorded whether
// or not Open succeeded, and before or after Close: the recorder shows what
// the note engine sent to its backend, not what a device would have sounded.

#include <cstdint>
#include <functional>
#include <vector>

#include "midi/MidiOutput.h"

namespace velmora::midi {

class TRecordingOutput final : public TMidiOutput {
 public:
  void Prepare() override { ++PrepareCount; }
  bool Open() override {
    ++OpenCount;
    return !FailOpen;
  }
  void ShortMsg(std::uint32_t message) override {
    Messages.push_back(message);
    if (OnSend) OnSend(message);
  }
  void Close() override { ++CloseCount; }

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
};

}  // namespace velmora::midi
