#include "midi/Outputs.h"

#include <chrono>
#include <utility>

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

#ifdef _WIN32
// A MIDI output device by name. Windows cannot publish a port of its own for
// other programs: there "virtual" is a value it does not know, and plays
// through the mapper as the default does.
std::unique_ptr<TMidiOutput> PortOutput(const TOutputChoice& choice) {
  if (choice.Kind == TOutputChoice::TKind::kVirtual) return std::make_unique<TWinMMOutput>();
  return std::make_unique<TWinMMOutput>(choice.PortName);
}
#else
std::unique_ptr<TMidiOutput> PortOutput(const TOutputChoice& choice) { return CreatePortOutput(choice); }
#endif

// A port that cannot be had runs silently.
std::unique_ptr<TMidiOutput> OrSilent(std::unique_ptr<TMidiOutput> output) {
  if (!output) {
    return std::make_unique<TSilentOutput>();
  }
  return output;
}

}  // namespace

std::unique_ptr<TMidiOutput> CreateOutput(const TMidiSettings& settings) {
  const TOutputChoice& choice = settings.Output;
  switch (choice.Kind) {
    case TOutputChoice::TKind::kSynth: {
#ifdef _WIN32
      // Windows has its own synthesizer behind the MIDI mapper.
      return std::make_unique<TWinMMOutput>();
#else
      TFluidSynthOptions options;
      options.Latency = std::chrono::milliseconds(settings.LatencyMs);
      return std::make_unique<TFluidSynthOutput>(settings.SoundFont, std::move(options));
#endif
    }
    case TOutputChoice::TKind::kVirtual:
    case TOutputChoice::TKind::kPort: return OrSilent(PortOutput(choice));
    case TOutputChoice::TKind::kNone: break;
  }
  return std::make_unique<TSilentOutput>();
}

}  // namespace velmora::midi
