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
std::vector<std::string> calls;
int nextHandle = 0;
std::uint32_t openResult = MMSYSERR_NOERROR;
// The MIDI output devices by number; an empty name is one whose
// capabilities cannot be read.
std::vector<std::string> devices;

std::string Name(void* handle) { return std::to_string(reinterpret_cast<std::intptr_t>(handle)); }

std::uint32_t FakeOpen(void** handle, std::uint32_t device) {
  calls.push_back(device == MIDI_MAPPER ? "open" : "open " + std::to_string(device));
  if (openResult != MMSYSERR_NOERROR) {
    *handle = nullptr;
    return openResult;
  }
  *handle = reinterpret_cast<void*>(static_cast<std::intptr_t>(++nextHandle));
  return MMSYSERR_NOERROR;
}
std::uint32_t FakeShortMsg(void* handle, std::uint32_t message) {
  calls.push_back("msg " + Name(handle) + " " + std::to_string(message));
  return MMSYSERR_NOERROR;
}
std::uint32_t FakeClose(void* handle) {
  calls.push_back("close " + Name(handle));
  return MMSYSERR_NOERROR;
}
std::uint32_t FakeDeviceCount() { return static_cast<std::uint32_t>(devices.size()); }
std::optional<std::string> FakeDeviceName(std::uint32_t device) {
  if (device >= devices.size() || devices[device].empty()) return std::nullopt;
  return devices[device];
}
const TWinMMApi kFake{FakeOpen, FakeShortMsg, FakeClose, FakeDeviceCount, FakeDeviceName};

class WinMMOutputTest : public testing::Test {
 protected:
  void SetUp() override {
    calls.clear();
    nextHandle = 0;
    openResult = MMSYSERR_NOERROR;
    devices = {"Microsoft GS Wavetable Synth", "loopMIDI Port", "USB MIDI Interface", "loopMIDI Port 2"};
  }
};

TEST_F(WinMMOutputTest, SequencesOfOpenSendAndCloseReachTheLibraryWithTheOpenHandle) {
  struct Case {
    const char* name;
    std::uint32_t openResult;
    std::vector<std::string> steps;  // "open", "send", "close"
    std::vector<std::string> calls;
    bool lastOpen;
  };
  const std::vector<Case> cases = {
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    openResult = c.openResult;
    bool opened = false;
    {
      TWinMMOutput output(kFake);
      for (const std::string& step : c.steps) {
        if (step == "open") opened = output.Open();
        if (step == "send") output.ShortMsg(0x007F3C90u);
        if (step == "close") output.Close();
      }
    }  // the destructor closes what is still open
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(opened, c.lastOpen);
  }
}

// "port:NAME": the first device whose name contains NAME, looked up at each
// open; none there, and the output stays closed as a missing mapper does.
TEST_F(WinMMOutputTest, APortOpensTheFirstDeviceWhoseNameContainsIt) {
  struct Case {
    const char* name;
    std::string port;
    std::optional<std::vector<std::string>> devices;  // none: the fixture's four
    std::vector<std::string> calls;
    bool opened;
  };
  const std::vector<Case> cases = {
      {"the first of two that match", "loopMIDI", {}, {"open 1", "msg 1 8338576", "close 1"}, true},
      {"part of a name", "MIDI Inter", {}, {"open 2", "msg 1 8338576", "close 1"}, true},
      {"letter case counts", "LOOPMIDI", {}, {}, false},
      {"no such device", "Roland", {}, {}, false},
      {"no device at all", "loopMIDI", std::vector<std::string>{}, {}, false},
      {"an empty name takes the first device", "", {}, {"open 0", "msg 1 8338576", "close 1"}, true},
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (c.devices) devices = *c.devices;
    bool opened = false;
    {
      TWinMMOutput output(c.port, kFake);
      opened = output.Open();
      output.ShortMsg(0x007F3C90u);
    }
    // A send without a device goes nowhere: only the ones to a handle count.
    std::erase(calls, "msg 0 8338576");
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(opened, c.opened);
  }
}

TEST_F(WinMMOutputTest, APortThatCannotBeOpenedLeavesTheOutputClosed) {
  openResult = MMSYSERR_ALLOCATED;  // another program holds the device
  TWinMMOutput output("USB", kFake);
  EXPECT_FALSE(output.Open());
  EXPECT_FALSE(output.Open());  // looked up and tried again
  output.Close();
  EXPECT_EQ(calls, (std::vector<std::string>{"open 2", "open 2"}));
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
