#include "midi/Outputs.h"

#include <chrono>
#include <cstdio>
#include <utility>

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

// What a port choice that cannot be opened tells the user: nothing in the
// window, which plays on silently, but what was looked for and where to see
// what there is.
std::string MissingPortLine(const TOutputChoice& choice) {
  const bool swedish = IsSwedish();
  const std::string setting = choice.Kind == TOutputChoice::TKind::kVirtual ? "virtual" : "port:" + choice.PortName;
  std::string missing;
  if (choice.Kind == TOutputChoice::TKind::kVirtual) {
    missing = swedish
                  ? "MIDI-porten Velmora gick inte att skapa (varken ALSA-sequencern eller n\u00e5gon JACK-server "
                    "svarar)"
                  : "the MIDI port Velmora could not be made (neither the ALSA sequencer nor a JACK server answers)";
  } else {
#ifdef _WIN32
    missing = swedish ? "ingen MIDI-utg\u00e5ng" : "no MIDI output device";
#else
    missing = swedish ? "ingen MIDI-ing\u00e5ng" : "no MIDI input";
#endif
    missing += (swedish ? " heter eller inneh\u00e5ller \"" : " is named or contains \"") + choice.PortName + "\"";
  }
  return "velmora: Output=" + setting + ": " + missing +
         (swedish ? "; Velmora spelar tyst. velmora --list-outputs visar de som finns."
                  : "; Velmora plays silently. velmora --list-outputs lists those there are.");
}

#ifdef _WIN32
// A MIDI output device by name. Windows cannot publish a port of its own for
// other programs: there "virtual" is a value it does not know, and plays
// through the mapper as the default does.
std::unique_ptr<TMidiOutput> PortOutput(const TOutputChoice& choice, TTell tell) {
  if (choice.Kind == TOutputChoice::TKind::kVirtual) return std::make_unique<TWinMMOutput>();
  return std::make_unique<TToldOutput>(std::make_unique<TWinMMOutput>(choice.PortName), MissingPortLine(choice),
                                       std::move(tell));
}
#else
std::unique_ptr<TMidiOutput> PortOutput(const TOutputChoice& choice, TTell tell) {
  return std::make_unique<TToldOutput>(CreatePortOutput(choice), MissingPortLine(choice), std::move(tell));
}
#endif

}  // namespace

bool TToldOutput::Open() {
  const bool opened = output_->Open();
  if (!opened && tell_) tell_(missing_);
  return opened;
}

void TellOnStandardError(const std::string& line) {
  std::fputs((line + "\n").c_str(), stderr);
  std::fflush(stderr);
}

std::unique_ptr<TMidiOutput> CreateOutput(const TMidiSettings& settings, TTell tell) {
  const TOutputChoice& choice = settings.Output;
  switch (choice.Kind) {
    case TOutputChoice::TKind::kSynth: {
#ifdef _WIN32
      // Windows has its own synthesizer behind the MIDI mapper.
      return std::make_unique<TWinMMOutput>();
#else
      TFluidSynthOptions options;
      options.Latency = std::chrono::milliseconds(settings.LatencyMs);
      options.Channel = settings.Channel - 1;
      return std::make_unique<TFluidSynthOutput>(settings.SoundFont, std::move(options));
#endif
    }
    case TOutputChoice::TKind::kVirtual:
    case TOutputChoice::TKind::kPort: return PortOutput(choice, std::move(tell));
    case TOutputChoice::TKind::kNone: break;
  }
  return std::make_unique<TSilentOutput>();
}

std::vector<TPortInput> ListPortInputs() {
#ifdef _WIN32
  return ListWinMMDevices();
#else
  return ListRtMidiInputs();
#endif
}

}  // namespace velmora::midi
