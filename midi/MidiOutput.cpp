#include "midi/MidiOutput.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string_view>
#include <utility>

#include "toolz/INIToolz.h"
#include "toolz/Toolz.h"
#ifdef _WIN32
#include "midi/winmm/WinMMOutput.h"
#else
#include "midi/ports/RtMidiOutput.h"
#include "midi/synth/FluidSynthOutput.h"
#endif

namespace velmora::midi {

namespace {

// What a run gets when its choice is "none" or cannot be had.
class TSilentOutput final : public TMidiOutput {
 public:
  bool Open() override { return false; }
  void ShortMsg(std::uint32_t) override {}
  void Close() override {}
};

std::string LowerAscii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

#ifdef _WIN32
// A MIDI output device by name. Windows cannot publish a port of its own for
// other programs: there "virtual" is a value it does not know, and plays
// through the mapper as the default does.
std::unique_ptr<TMidiOutput> PortOutput(const TOutputChoice& choice) {
  if (choice.Kind == TOutputChoice::TKind::kVirtual) return std::make_unique<TWinMMOutput>();
  return std::make_unique<TWinMMOutput>(choice.PortName);
}
#else
std::unique_ptr<TMidiOutput> PortOutput(const TOutputChoice& choice) {
  if (choice.Kind == TOutputChoice::TKind::kVirtual) return CreatePortOutput("virtual");
  return CreatePortOutput("port:" + choice.PortName);
}
#endif

// A port that cannot be had runs silently.
std::unique_ptr<TMidiOutput> OrSilent(std::unique_ptr<TMidiOutput> output) {
  if (!output) {
    return std::make_unique<TSilentOutput>();
  }
  return output;
}

}  // namespace

TOutputConfig ReadOutputConfig(const std::string& settingsFile) {
  TOutputConfig config;
  const auto values = ReadIniStrings("MIDI", {"Output", "SoundFont", "Latency"}, settingsFile);
  if (values[0] && !values[0]->empty()) config.Output = *values[0];
  if (values[1] && !values[1]->empty()) config.SoundFont = *values[1];
  // Anything but a positive whole number leaves the buffer to adapt.
  if (values[2]) config.LatencyMs = std::max(0, TextToIntDef(FromUtf8(*values[2]), 0));
  return config;
}

TOutputChoice ParseOutputChoice(std::string_view output) {
  constexpr std::string_view kPortPrefix = "port:";
  const std::string lower = LowerAscii(std::string(output));
  TOutputChoice choice;
  if (lower == "none") {
    choice.Kind = TOutputChoice::TKind::kNone;
  } else if (lower == "virtual") {
    choice.Kind = TOutputChoice::TKind::kVirtual;
  } else if (lower.starts_with(kPortPrefix)) {
    choice.Kind = TOutputChoice::TKind::kPort;
    choice.PortName = std::string(output.substr(kPortPrefix.size()));
  }
  return choice;
}

std::unique_ptr<TMidiOutput> CreateOutput(const TOutputConfig& config) {
  const TOutputChoice choice = ParseOutputChoice(config.Output);
  switch (choice.Kind) {
    case TOutputChoice::TKind::kSynth: {
#ifdef _WIN32
      // Windows has its own synthesizer behind the MIDI mapper.
      return std::make_unique<TWinMMOutput>();
#else
      TFluidSynthOptions options;
      options.Latency = std::chrono::milliseconds(config.LatencyMs);
      return std::make_unique<TFluidSynthOutput>(config.SoundFont, std::move(options));
#endif
    }
    case TOutputChoice::TKind::kVirtual:
    case TOutputChoice::TKind::kPort: return OrSilent(PortOutput(choice));
    case TOutputChoice::TKind::kNone: break;
  }
  return std::make_unique<TSilentOutput>();
}

}  // namespace velmora::midi
