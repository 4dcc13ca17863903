#pragma once
// The Windows MIDI mapper through the multimedia library. Windows builds only.

#ifdef _WIN32

#include <cstdint>

#include "midi/MidiOutput.h"

namespace velmora::midi {

// The three calls of the multimedia library, replaceable so that tests can
// see the handles they are given. Results are MMRESULT values, 0 for success.
struct TWinMMApi {
  std::uint32_t (*Open)(void** handle);  // midiOutOpen on MIDI_MAPPER, CALLBACK_NULL
  std::uint32_t (*ShortMsg)(void* handle, std::uint32_t message);
  std::uint32_t (*Close)(void* handle);
};

// The real library.
const TWinMMApi& SystemWinMMApi();

class TWinMMOutput final : public TMidiOutput {
 public:
  explicit TWinMMOutput(const TWinMMApi& api = SystemWinMMApi()) : api_(api) {}
  ~TWinMMOutput() override;

  TWinMMOutput(const TWinMMOutput&) = delete;
  TWinMMOutput& operator=(const TWinMMOutput&) = delete;

  // midiOutOpen on MIDI_MAPPER without callback; true on success. While a
  // handle is open a further Open keeps it and opens nothing new.
  bool Open() override;
  // midiOutShortMsg; its result is dropped, also after a failed Open.
  void ShortMsg(std::uint32_t message) override;
  // midiOutClose of the open handle. A second Close does nothing.
  void Close() override;

 private:
  const TWinMMApi& api_;
  // An HMIDIOUT; kept as void* so that this header needs no <windows.h>.
  void* handle_ = nullptr;
};

}  // namespace velmora::midi

#endif  // _WIN32
