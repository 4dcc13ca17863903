#ifdef _WIN32

#include "midi/winmm/WinMMOutput.h"

// mmsystem.h needs windows.h first, and WIN32_LEAN_AND_MEAN would leave it out.
#include <windows.h>
#include <mmsystem.h>

namespace velmora::midi {

namespace {

HMIDIOUT AsHandle(void* handle) { return static_cast<HMIDIOUT>(handle); }

}  // namespace

TWinMMOutput::~TWinMMOutput() { Close(); }

bool TWinMMOutput::Open() {
  HMIDIOUT handle = nullptr;
  const MMRESULT result = midiOutOpen(&handle, MIDI_MAPPER, 0, 0, CALLBACK_NULL);
  Handle = handle;
  Opened = true;
  return result == MMSYSERR_NOERROR;
}

void TWinMMOutput::ShortMsg(std::uint32_t message) {
  // With a failed Open the handle is null and the call fails harmlessly.
  static_cast<void>(midiOutShortMsg(AsHandle(Handle), static_cast<DWORD>(message)));
}

void TWinMMOutput::Close() {
  if (!Opened) {
    return;
  }
  static_cast<void>(midiOutClose(AsHandle(Handle)));
  Handle = nullptr;
  Opened = false;
}

}  // namespace velmora::midi

#endif  // _WIN32
