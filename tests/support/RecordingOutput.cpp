/*
 * Counts calls and stores messages in public members that tests can read.
 */
#include "tests/support/RecordingOutput.h"

namespace velmora::midi {

void TRecordingOutput::Prepare() { ++PrepareCount; }

bool TRecordingOutput::Open() {
  ++OpenCount;
  return !FailOpen;
}

void TRecordingOutput::ShortMsg(std::uint32_t message) {
  Messages.push_back(message);
  // An empty std::function would throw when called; the hook already finds its message last in
  // Messages.
  if (OnSend) {
    OnSend(message);
  }
}

void TRecordingOutput::Close() { ++CloseCount; }

}  // namespace velmora::midi
