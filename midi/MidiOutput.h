#pragma once
// One small interface in front of every way Velmora can send MIDI: the
// embedded synthesizer, external ports and the Windows MIDI mapper (and a
// recorder in the tests). Messages are MIDI short messages packed into 32
// bits as ShortMessage.h packs and takes them apart.
//
// Besides the interface, what the settings choose, parsed: free of any
// backend, so that the playing logic and its tests link none.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "midi/ShortMessage.h"

namespace velmora::midi {

class TMidiOutput {
 public:
  virtual ~TMidiOutput() = default;

  // Starts, ahead of Open, what takes long before the output can sound (the
  // embedded synthesizer reading its SoundFont), so that it runs while the
  // window is built. Most outputs have nothing to start.
  virtual void Prepare() {}
  // Opens the output. Returns false when it cannot; the program then runs on
  // silently and later sends are dropped. Must not block on slow resources.
  virtual bool Open() = 0;
  // Sends one packed short message. Never throws; failures are dropped.
  virtual void ShortMsg(std::uint32_t message) = 0;
  // Closes the output; sends nothing of its own first.
  virtual void Close() = 0;
};

// What an "Output" value asks for. The keywords and the "port:" prefix are
// matched in any letter case; an empty or unknown value (a typo included)
// is the default, the synthesizer.
struct TOutputChoice {
  enum class TKind { kSynth, kVirtual, kPort, kNone };
  TKind Kind = TKind::kSynth;
  std::string PortName;  // of "port:NAME", as written
};

TOutputChoice ParseOutputChoice(std::string_view output);

// What the optional [MIDI] section of the settings file chooses; read once
// at start-up.
struct TMidiSettings {
  TOutputChoice Output;
  // SoundFont of the embedded synthesizer; empty means the system's GM font.
  std::string SoundFont;
  // The embedded synthesizer's buffer at the sound server in milliseconds;
  // 0 lets it adapt.
  int LatencyMs = 0;
  // The channel of every message, 1 to 16 as MIDI devices count them.
  int Channel = 1;
  // The velocity of every note-on and note-off, 1 to 127.
  int Velocity = 127;
  // Keys held as the window loses the keyboard focus are released then.
  bool ReleaseOnFocusLoss = false;
};

TMidiSettings ReadMidiSettings(const std::string& settingsFile);

// A MIDI input of another program that "port:NAME" can reach.
struct TPortInput {
  enum class TSystem { kAlsa, kJack, kWindows };
  TSystem System;
  std::string Name;
};

// Which of the inputs, in the order they are tried, "port:NAME" opens: the
// one named exactly NAME, else the first whose name contains NAME. A full
// name thus picks its own input even where an input before it has a longer
// name around it ("synth:in" inside "fluidsynth:in").
std::optional<std::size_t> ChoosePort(const std::vector<std::string>& names, std::string_view wanted);

}  // namespace velmora::midi
