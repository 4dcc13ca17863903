#ifdef _WIN32

#include "midi/winmm/WinMMOutput.h"

// mmsystem.h needs windows.h first, and WIN32_LEAN_AND_MEAN would leave it out.
#include <windows.h>
#include <mmsystem.h>

namespace velmora::midi {

namespace {

std::uint32_t SystemOpen(void** handle) {
  HMIDIOUT device = nullptr;
  const MMRESULT result = midiOutOpen(&device, MIDI_MAPPER, 0, 0, CALLBACK_NULL);
  *handle = device;
  return result;
}

std::uint32_t SystemShortMsg(void* handle, std::uint32_t message) {
  return midiOutShortMsg(static_cast<HMIDIOUT>(handle), static_cast<DWORD>(message));
}

std::uint32_t SystemClose(void* handle) { return midiOutClose(static_cast<HMIDIOUT>(handle)); }

}  // namespace

const TWinMMApi& SystemWinMMApi() {
  static const TWinMMApi api{SystemOpen, SystemShortMsg, SystemClose};
  return api;
}

TWinMMOutput::~TWinMMOutput() { Close(); }

bool TWinMMOutput::Open() {
  // Opening over an open handle would lose it, and the device with it.
  if (handle_ != nullptr) return true;
  void* handle = nullptr;
  const std::uint32_t result = api_.Open(&handle);
  if (result != MMSYSERR_NOERROR) {
    // No mapper (no MIDI device at all, as under Wine on a machine without
    // sound): the program runs on silently.
    return false;
  }
  handle_ = handle;
  return true;
}

void TWinMMOutput::ShortMsg(std::uint32_t message) {
  // With a failed Open the handle is null and the call fails harmlessly.
  static_cast<void>(api_.ShortMsg(handle_, message));
}

void TWinMMOutput::Close() {
  if (handle_ == nullptr) return;
  static_cast<void>(api_.Close(handle_));
  handle_ = nullptr;
}

}  // namespace velmora::midi

#endif  // _WIN32
