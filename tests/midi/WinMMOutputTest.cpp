// The MIDI mapper output: what it hands the multimedia library, seen through
// a fake of its three calls, and the real library under Wine.

#include "midi/winmm/WinMMOutput.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <mmsystem.h>

#include <optional>
#include <string>
#include <vector>

namespace velmora::midi {
namespace {

// What the fake library saw, as "open" (the mapper) or "open DEVICE",
// "msg HANDLE MESSAGE", "close HANDLE".
std::vector<std::string> gCalls;
int gNextHandle = 0;
std::uint32_t gOpenResult = MMSYSERR_NOERROR;
// The MIDI output devices by number; an empty name is one whose
// capabilities cannot be read.
std::vector<std::string> gDevices;

std::string Name(void* handle) { return std::to_string(reinterpret_cast<std::intptr_t>(handle)); }

std::uint32_t FakeOpen(void** handle, std::uint32_t device) {
  gCalls.push_back(device == MIDI_MAPPER ? "open" : "open " + std::to_string(device));
  if (gOpenResult != MMSYSERR_NOERROR) {
    *handle = nullptr;
    return gOpenResult;
  }
  *handle = reinterpret_cast<void*>(static_cast<std::intptr_t>(++gNextHandle));
  return MMSYSERR_NOERROR;
}
std::uint32_t FakeShortMsg(void* handle, std::uint32_t message) {
  gCalls.push_back("msg " + Name(handle) + " " + std::to_string(message));
  return MMSYSERR_NOERROR;
}
std::uint32_t FakeClose(void* handle) {
  gCalls.push_back("close " + Name(handle));
  return MMSYSERR_NOERROR;
}
std::uint32_t FakeDeviceCount() { return static_cast<std::uint32_t>(gDevices.size()); }
std::optional<std::string> FakeDeviceName(std::uint32_t device) {
  if (device >= gDevices.size() || gDevices[device].empty()) return std::nullopt;
  return gDevices[device];
}
const TWinMMApi kFake{FakeOpen, FakeShortMsg, FakeClose, FakeDeviceCount, FakeDeviceName};

class WinMMOutputTest : public testing::Test {
 protected:
  void SetUp() override {
    gCalls.clear();
    gNextHandle = 0;
    gOpenResult = MMSYSERR_NOERROR;
    gDevices = {"Microsoft GS Wavetable Synth", "loopMIDI Port", "USB MIDI Interface", "loopMIDI Port 2"};
  }
};

TEST_F(WinMMOutputTest, SequencesOfOpenSendAndCloseReachTheLibraryWithTheOpenHandle) {
  struct TCase {
    const char* Name;
    std::uint32_t OpenResult;
    std::vector<std::string> Steps;  // "open", "send", "close"
    std::vector<std::string> Calls;
    bool LastOpen;
  };
  const std::vector<TCase> cases = {
      {"one run", MMSYSERR_NOERROR, {"open", "send", "close"}, {"open", "msg 1 8338576", "close 1"}, true},
      // A second Open must not lose the first handle: it keeps it.
      {"second open keeps the handle",
       MMSYSERR_NOERROR,
       {"open", "open", "send", "close"},
       {"open", "msg 1 8338576", "close 1"},
       true},
      {"second close does nothing", MMSYSERR_NOERROR, {"open", "close", "close"}, {"open", "close 1"}, true},
      {"reopened after a close",
       MMSYSERR_NOERROR,
       {"open", "close", "open", "send"},
       {"open", "close 1", "open", "msg 2 8338576", "close 2"},
       true},
      // No device: sends go to the null handle and fail there, nothing is
      // closed, and the next Open tries again.
      {"open fails", MIDIERR_INVALIDSETUP, {"open", "send", "open", "close"}, {"open", "msg 0 8338576", "open"}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    SetUp();
    gOpenResult = c.OpenResult;
    bool opened = false;
    {
      TWinMMOutput output(kFake);
      for (const std::string& step : c.Steps) {
        if (step == "open") opened = output.Open();
        if (step == "send") output.ShortMsg(0x007F3C90u);
        if (step == "close") output.Close();
      }
    }  // the destructor closes what is still open
    EXPECT_EQ(gCalls, c.Calls);
    EXPECT_EQ(opened, c.LastOpen);
  }
}

// "port:NAME": the device named NAME, else the first whose name contains
// NAME, looked up at each open; none there, and the output stays closed as a
// missing mapper does.
TEST_F(WinMMOutputTest, APortOpensTheDeviceOfThatNameOrTheFirstWhoseNameContainsIt) {
  struct TCase {
    const char* Name;
    std::string Port;
    std::optional<std::vector<std::string>> Devices;  // none: the fixture's four
    std::vector<std::string> Calls;
    bool Opened;
  };
  const std::vector<TCase> cases = {
      {"the first of two that match", "loopMIDI", {}, {"open 1", "msg 1 8338576", "close 1"}, true},
      {"part of a name", "MIDI Inter", {}, {"open 2", "msg 1 8338576", "close 1"}, true},
      {"letter case counts", "LOOPMIDI", {}, {}, false},
      {"no such device", "Roland", {}, {}, false},
      {"no device at all", "loopMIDI", std::vector<std::string>{}, {}, false},
      {"an empty name takes the first device", "", {}, {"open 0", "msg 1 8338576", "close 1"}, true},
      {"a full name takes its own device, not a longer one before it",
       "Port 2",
       std::vector<std::string>{"Synth Port 2", "Port 2"},
       {"open 1", "msg 1 8338576", "close 1"},
       true},
      {"a device whose name cannot be read is passed over",
       "Port",
       std::vector<std::string>{"", "Port A"},
       {"open 1", "msg 1 8338576", "close 1"},
       true},
      {"non-ASCII names, as UTF-8",
       "Synth\u00e9",
       std::vector<std::string>{"Synth", "Synth\u00e9 1"},
       {"open 1", "msg 1 8338576", "close 1"},
       true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    SetUp();
    if (c.Devices) gDevices = *c.Devices;
    bool opened = false;
    {
      TWinMMOutput output(c.Port, kFake);
      opened = output.Open();
      output.ShortMsg(0x007F3C90u);
    }
    // A send without a device goes nowhere: only the ones to a handle count.
    std::erase(gCalls, "msg 0 8338576");
    EXPECT_EQ(gCalls, c.Calls);
    EXPECT_EQ(opened, c.Opened);
  }
}

// What --list-outputs shows: the devices whose names can be read, in order.
TEST_F(WinMMOutputTest, ListsTheDevicesWithReadableNames) {
  gDevices = {"Synth A", "", "Port B"};
  std::vector<std::string> names;
  for (const TPortInput& device : ListWinMMDevices(kFake)) {
    EXPECT_EQ(device.System, TPortInput::TSystem::kWindows);
    names.push_back(device.Name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Synth A", "Port B"}));
}

TEST_F(WinMMOutputTest, APortThatCannotBeOpenedLeavesTheOutputClosed) {
  gOpenResult = MMSYSERR_ALLOCATED;  // another program holds the device
  TWinMMOutput output("USB", kFake);
  EXPECT_FALSE(output.Open());
  EXPECT_FALSE(output.Open());  // looked up and tried again
  output.Close();
  EXPECT_EQ(gCalls, (std::vector<std::string>{"open 2", "open 2"}));
}

// Wine has no MIDI device on these machines: the mapper cannot be opened,
// and the output must say so and stay harmless.
TEST(WinMMOutputSystem, WithoutADeviceOpenFailsAndSendsAreHarmless) {
  if (midiOutGetNumDevs() != 0) GTEST_SKIP() << "this machine has a MIDI device";
  const auto check = [](TWinMMOutput& output) {
    EXPECT_FALSE(output.Open());
    output.ShortMsg(0x007F3C90u);
    output.Close();
    output.Close();
  };
  TWinMMOutput mapper;
  check(mapper);
  TWinMMOutput port("Synth");
  check(port);
}

}  // namespace
}  // namespace velmora::midi
