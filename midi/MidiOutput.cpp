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

// What a run gets when its choice is "none", unknown, or cannot be had.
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
// External ports are reached through RtMidi, which the Windows build leaves
// out: such a choice runs silently there.
std::unique_ptr<TMidiOutput> CreatePortOutput(std::string_view) { return nullptr; }
#endif

// CreatePortOutput promises never to return null; hold it to that.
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

std::unique_ptr<TMidiOutput> CreateOutput(const TOutputConfig& config) {
  const std::string choice = LowerAscii(config.Output);
  if (choice.empty() || choice == "synth") {
#ifdef _WIN32
    // Windows has its own synthesizer behind the MIDI mapper.
    return std::make_unique<TWinMMOutput>();
#else
    TFluidSynthOptions options;
    options.Latency = std::chrono::milliseconds(config.LatencyMs);
    return std::make_unique<TFluidSynthOutput>(config.SoundFont, std::move(options));
#endif
  }
  if (choice == "virtual") {
    return OrSilent(CreatePortOutput(choice));
  }
  constexpr std::string_view kPortPrefix = "port:";
  if (choice.starts_with(kPortPrefix)) {
    // The prefix in its one spelling, the port name as the user wrote it.
    return OrSilent(
        CreatePortOutput(std::string(kPortPrefix) + config.Output.substr(kPortPrefix.size())));
  }
  return std::make_unique<TSilentOutput>();
}

}  // namespace velmora::midi
