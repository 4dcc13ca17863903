#ifdef _WIN32

#include "midi/winmm/WinMMOutput.h"

// mmsystem.h needs windows.h first, and WIN32_LEAN_AND_MEAN would leave it out.
#include <windows.h>
#include <mmsystem.h>

namespace velmora::midi {

namespace {

std::uint32_t SystemOpen(void** handle, std::uint32_t device) {
  HMIDIOUT opened = nullptr;
  const MMRESULT result = midiOutOpen(&opened, device, 0, 0, CALLBACK_NULL);
  *handle = opened;
  return result;
}

std::uint32_t SystemShortMsg(void* handle, std::uint32_t message) {
  return midiOutShortMsg(static_cast<HMIDIOUT>(handle), static_cast<DWORD>(message));
}

std::uint32_t SystemClose(void* handle) { return midiOutClose(static_cast<HMIDIOUT>(handle)); }

std::uint32_t SystemDeviceCount() { return midiOutGetNumDevs(); }

std::optional<std::string> SystemDeviceName(std::uint32_t device) {
  MIDIOUTCAPSW caps{};
  if (midiOutGetDevCapsW(device, &caps, sizeof caps) != MMSYSERR_NOERROR) return std::nullopt;
  caps.szPname[MAXPNAMELEN - 1] = L'\0';
  char name[4 * MAXPNAMELEN];
  const int size = WideCharToMultiByte(CP_UTF8, 0, caps.szPname, -1, name, sizeof name, nullptr, nullptr);
  if (size <= 0) return std::nullopt;
  return std::string(name, static_cast<std::size_t>(size - 1));
}

}  // namespace

const TWinMMApi& SystemWinMMApi() {
  static const TWinMMApi api{SystemOpen, SystemShortMsg, SystemClose, SystemDeviceCount, SystemDeviceName};
  return api;
}

TWinMMOutput::~TWinMMOutput() { Close(); }

namespace {
// The devices whose names can be read, with their names: another one
// matches nothing.
struct TDevices {
  std::vector<std::uint32_t> Numbers;
  std::vector<std::string> Names;
};

TDevices ReadableDevices(const TWinMMApi& api) {
  TDevices devices;
  const std::uint32_t count = api.DeviceCount();
  for (std::uint32_t device = 0; device < count; ++device) {
    if (std::optional<std::string> name = api.DeviceName(device)) {
      devices.Numbers.push_back(device);
      devices.Names.push_back(std::move(*name));
    }
  }
  return devices;
}
}  // namespace

std::vector<TPortInput> ListWinMMDevices(const TWinMMApi& api) {
  std::vector<TPortInput> devices;
  for (std::string& name : ReadableDevices(api).Names)
    devices.push_back({TPortInput::TSystem::kWindows, std::move(name)});
  return devices;
}

std::optional<std::uint32_t> TWinMMOutput::Device() const {
  if (!portName_) return MIDI_MAPPER;
  const TDevices devices = ReadableDevices(api_);
  const std::optional<std::size_t> chosen = ChoosePort(devices.Names, *portName_);
  if (!chosen) return std::nullopt;
  return devices.Numbers[*chosen];
}

bool TWinMMOutput::Open() {
  // Opening over an open handle would lose it, and the device with it.
  if (handle_ != nullptr) return true;
  // No device of that name: the program runs on silently, as on a machine
  // without the mapper (or under Wine without sound).
  const std::optional<std::uint32_t> device = Device();
  if (!device) return false;
  void* handle = nullptr;
  if (api_.Open(&handle, *device) != MMSYSERR_NOERROR) return false;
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
