// The MIDI mapper output: what it hands the multimedia library, seen through
// a fake of its three calls, and the real library under Wine.

#include "midi/winmm/WinMMOutput.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <mmsystem.h>

#include <string>
#include <vector>

namespace velmora::midi {
namespace {

// What the fake library saw, as "open", "msg HANDLE MESSAGE", "close HANDLE".
std::vector<std::string> calls;
int nextHandle = 0;
std::uint32_t openResult = MMSYSERR_NOERROR;

std::string Name(void* handle) { return std::to_string(reinterpret_cast<std::intptr_t>(handle)); }

std::uint32_t FakeOpen(void** handle) {
  calls.push_back("open");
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
const TWinMMApi kFake{FakeOpen, FakeShortMsg, FakeClose};

class WinMMOutputTest : public testing::Test {
 protected:
  void SetUp() override {
    calls.clear();
    nextHandle = 0;
    openResult = MMSYSERR_NOERROR;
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
      {"reopened after a close", MMSYSERR_NOERROR, {"open", "close", "open", "send"},
       {"open", "close 1", "open", "msg 2 8338576", "close 2"}, true},
      // No device: sends go to the null handle and fail there, nothing is
      // closed, and the next Open tries again.
      {"open fails", MIDIERR_INVALIDSETUP, {"open", "send", "open", "close"},
       {"open", "msg 0 8338576", "open"}, false},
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

// Wine has no MIDI device on these machines: the mapper cannot be opened,
// and the output must say so and stay harmless.
TEST(WinMMOutputSystem, WithoutADeviceOpenFailsAndSendsAreHarmless) {
  if (midiOutGetNumDevs() != 0) GTEST_SKIP() << "this machine has a MIDI device";
  TWinMMOutput output;
  EXPECT_FALSE(output.Open());
  output.ShortMsg(0x007F3C90u);
  output.Close();
  output.Close();
}

}  // namespace
}  // namespace velmora::midi
