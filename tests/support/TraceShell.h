#pragma once
// A window-less shell for the playing logic: it records, in one trace, every
// MIDI message, sleep, key colour change, panel text and dispatch, and plays
// queued events at the dispatch points, nested, as the real event loop does.

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "main/Keyboard.h"
#include "midi/ShortMessage.h"
#include "support/RecordingOutput.h"
#include "toolz/Toolz.h"

namespace velmora::test {

// "on 48", "off 48", "pc 5": the program's own messages (channel 1, full
// velocity); anything else as hex.
inline std::string DescribeMessage(std::uint32_t packed) {
  const midi::TShortMsg m(packed);
  if (m.Status == midi::kNoteOn && m.Data2 == 0x7F) return "on " + std::to_string(m.Data1);
  if (m.Status == midi::kNoteOff && m.Data2 == 0x7F) return "off " + std::to_string(m.Data1);
  if (m.Status == midi::kProgramChange && m.Data2 == 0) return "pc " + std::to_string(m.Data1);
  std::ostringstream out;
  out << "msg " << std::hex << packed;
  return out.str();
}

class TTraceShell : public TShell {
 public:
  std::vector<std::string> Trace;
  std::string Clipboard;
  // Events waiting for the next dispatch, played in order.
  std::deque<std::function<void()>> Pending;
  // Run when the n-th sleep (1-based) begins: stands for what the user does
  // while the thread sleeps; usually posts an event.
  std::map<int, std::function<void()>> DuringSleep;
  int Sleeps = 0;
  int Pumps = 0;

  void Post(std::function<void()> event) { Pending.push_back(std::move(event)); }

  void SetOctaveText(const Text& text) override { Trace.push_back("octave " + ToUtf8(text)); }
  void SetInstrumentText(const Text& text) override { Trace.push_back("instrument " + ToUtf8(text)); }
  void ProcessPendingMessages() override {
    Trace.push_back("pump");
    ++Pumps;
    while (!Pending.empty()) {
      auto event = std::move(Pending.front());
      Pending.pop_front();
      event();
    }
  }
  void Sleep(std::int32_t milliseconds) override {
    Trace.push_back("sleep " + std::to_string(milliseconds));
    auto it = DuringSleep.find(++Sleeps);
    if (it != DuringSleep.end()) it->second();
  }
  std::string GetClipboardText() override { return Clipboard; }
};

// A keyboard on a trace shell and a recording output, started from a
// settings file that does not exist (octave 4, instrument 0), with the
// [MIDI] settings given.
class THarness {
 public:
  explicit THarness(bool start = true, const midi::TMidiSettings& settings = {})
      : Output(new midi::TRecordingOutput), Keyboard(Shell, std::unique_ptr<midi::TMidiOutput>(Output), settings) {
    Output->OnSend = [this](std::uint32_t m) { Shell.Trace.push_back(DescribeMessage(m)); };
    for (TShape* shape : Keyboard.Shapes())
      shape->OnChange = [this](const TShape& s) {
        Shell.Trace.push_back(std::string(s.Name()) + (s.BrushColor() == s.IdleColor() ? " idle" : " lit"));
      };
    if (start) {
      Keyboard.Start((std::filesystem::temp_directory_path() / "velmora-no-such-settings.INI").string());
      Shell.Trace.clear();
    }
  }

  TNoteEngine& Engine() { return Keyboard.Engine; }
  std::vector<std::string> TakeTrace() { return std::exchange(Shell.Trace, {}); }

  TTraceShell Shell;
  midi::TRecordingOutput* Output;  // owned by Keyboard
  TKeyboard Keyboard;
};

}  // namespace velmora::test
