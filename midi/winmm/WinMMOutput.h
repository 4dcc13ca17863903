#pragma once
// The Windows MIDI mapper through the multimedia library. Windows builds only.

#ifdef _WIN32

#include "midi/MidiOutput.h"

namespace velmora::midi {

class TWinMMOutput final : public TMidiOutput {
 public:
  TWinMMOutput() = default;
  ~TWinMMOutput() override;

  TWinMMOutput(const TWinMMOutput&) = delete;
  TWinMMOutput& operator=(const TWinMMOutput&) = delete;

  // midiOutOpen on MIDI_MAPPER without callback; true on MMSYSERR_NOERROR.
  bool Open() override;
  // midiOutShortMsg; its result is dropped, also after a failed Open.
  void ShortMsg(std::uint32_t message) override;
  // midiOutClose. A second Close does nothing.
  void Close() override;

 private:
  // An HMIDIOUT; kept as void* so that this header needs no <windows.h>.
  void* Handle = nullptr;
  bool Opened = false;
};

}  // namespace velmora::midi

#endif  // _WIN32
