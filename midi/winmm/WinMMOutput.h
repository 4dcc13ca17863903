#pragma once
// The Windows MIDI mapper, or one MIDI output device chosen by name, through
// the multimedia library. Windows builds only.

#ifdef _WIN32

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "midi/MidiOutput.h"

namespace velmora::midi {

// The calls of the multimedia library, replaceable so that tests can see the
// handles they are given and choose the devices there are. Results are
// MMRESULT values, 0 for success.
struct TWinMMApi {
  // midiOutOpen without callback; device is MIDI_MAPPER or a device number.
  std::uint32_t (*Open)(void** handle, std::uint32_t device);
  std::uint32_t (*ShortMsg)(void* handle, std::uint32_t message);
  std::uint32_t (*Close)(void* handle);
  std::uint32_t (*DeviceCount)();  // midiOutGetNumDevs
  // The device's name from midiOutGetDevCaps, in UTF-8; none if unreadable.
  std::optional<std::string> (*DeviceName)(std::uint32_t device);
};

// The real library.
const TWinMMApi& SystemWinMMApi();

class TWinMMOutput final : public TMidiOutput {
 public:
  // The MIDI mapper.
  explicit TWinMMOutput(const TWinMMApi& api = SystemWinMMApi()) : api_(api) {}
  // The MIDI output device that ChoosePort picks for portName (UTF-8,
  // letter case counts), looked up at each Open.
  explicit TWinMMOutput(std::string portName, const TWinMMApi& api = SystemWinMMApi())
      : api_(api), portName_(std::move(portName)) {}
  ~TWinMMOutput() override;

  TWinMMOutput(const TWinMMOutput&) = delete;
  TWinMMOutput& operator=(const TWinMMOutput&) = delete;

  // Opens the mapper or the device; true on success. False when it cannot
  // be opened or no device has the name. While a handle is open a further
  // Open keeps it and opens nothing new.
  bool Open() override;
  // midiOutShortMsg; its result is dropped, also after a failed Open.
  void ShortMsg(std::uint32_t message) override;
  // midiOutClose of the open handle. A second Close does nothing.
  void Close() override;

  // The name asked for; none for the mapper.
  const std::optional<std::string>& PortName() const { return portName_; }

 private:
  // The device to open: the mapper, or the first one with the name.
  std::optional<std::uint32_t> Device() const;

  const TWinMMApi& api_;
  std::optional<std::string> portName_;
  // An HMIDIOUT; kept as void* so that this header needs no <windows.h>.
  void* handle_ = nullptr;
};

// The MIDI output devices there are, in the order of their numbers.
std::vector<TPortInput> ListWinMMDevices(const TWinMMApi& api = SystemWinMMApi());

}  // namespace velmora::midi

#endif  // _WIN32
