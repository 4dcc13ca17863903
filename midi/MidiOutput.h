#pragma once
// One small interface in front of every way Velmora can send MIDI: the
// embedded synthesizer, external ports and the Windows MIDI mapper (and a
// recorder in the tests). Messages are MIDI short messages packed into 32
// bits as ShortMessage.h packs and takes them apart.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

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

// Which backend a run uses, from the optional [MIDI] section of the settings.
struct TOutputConfig {
  // "synth" (default), "none", "virtual" or "port:NAME": ParseOutputChoice.
  std::string Output = "synth";
  // SoundFont of the embedded synthesizer; empty means the system's GM font.
  std::string SoundFont;
  // The embedded synthesizer's buffer at the sound server in milliseconds;
  // 0 lets it adapt.
  int LatencyMs = 0;
};

TOutputConfig ReadOutputConfig(const std::string& settingsFile);

// What an "Output" value asks for. The keywords and the "port:" prefix are
// matched in any letter case; an empty or unknown value (a typo included)
// is the default, the synthesizer.
struct TOutputChoice {
  enum class TKind { kSynth, kVirtual, kPort, kNone };
  TKind Kind = TKind::kSynth;
  std::string PortName;  // of "port:NAME", as written
};

TOutputChoice ParseOutputChoice(std::string_view output);

// The backend for a configuration, not yet opened. Never null: "none" or a
// choice the platform cannot give gives an output that stays silent.
std::unique_ptr<TMidiOutput> CreateOutput(const TOutputConfig& config);

}  // namespace velmora::midi
