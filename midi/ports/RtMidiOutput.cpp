#include "midi/ports/RtMidiOutput.h"

#include <RtMidi.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "midi/QuietLogs.h"
#include "midi/ShortMessage.h"
#include "midi/ports/RtMidiPortOutput.h"

#if defined(VELMORA_HAVE_JACK)
#include <jack/jack.h>

#include "midi/ports/JackVirtualPort.h"
#endif
#if defined(VELMORA_HAVE_ALSA)
#include "midi/ports/AlsaSubscriptions.h"
#endif
#if defined(__linux__)
#include <unistd.h>
#endif

namespace velmora::midi {
namespace {

// Client and port name that other programs see.
constexpr const char* kName = "Velmora";

#if defined(VELMORA_HAVE_JACK)
// RtMidi's JACK backend warns on stderr from inside its constructor when no
// server runs, before an error callback can be installed: ask first.
bool JackServerRuns() {
  // libjack writes every failed connection attempt to stderr; Velmora shows
  // and logs nothing of its MIDI trouble.
  QuietJack();
  jack_status_t status{};
  jack_client_t* client = jack_client_open(kName, JackNoStartServer, &status);
  if (client == nullptr) return false;
  jack_client_close(client);
  return true;
}
#endif

// The systems to try, in order.
std::vector<RtMidi::Api> Apis() {
  std::vector<RtMidi::Api> compiled;
  RtMidi::getCompiledApi(compiled);
  std::vector<RtMidi::Api> apis;
  for (RtMidi::Api api : {RtMidi::LINUX_ALSA, RtMidi::UNIX_JACK}) {
    // RtMidi falls back to its own choice, noisily, for an API it lacks.
    if (std::find(compiled.begin(), compiled.end(), api) != compiled.end()) apis.push_back(api);
  }
  return apis;
}

// Whether the system behind api can be tried without alsa-lib, libjack or
// RtMidi complaining on stderr.
bool Available(RtMidi::Api api) {
#if defined(__linux__)
  // Without the sequencer device, alsa-lib reports the failed open itself.
  if (api == RtMidi::LINUX_ALSA) return access("/dev/snd/seq", R_OK | W_OK) == 0;
#endif
#if defined(VELMORA_HAVE_JACK)
  if (api == RtMidi::UNIX_JACK) return JackServerRuns();
#endif
  (void)api;
  return true;
}

void NoteError(RtMidiError::Type type, const std::string&, void* failed) {
  if (type != RtMidiError::DEBUG_WARNING) static_cast<std::atomic<bool>*>(failed)->store(true);
}

// A client on api that reports into *failed instead of stderr, or null.
std::unique_ptr<RtMidiOut> NewOut(RtMidi::Api api, std::atomic<bool>* failed) {
  if (!Available(api)) return nullptr;
  try {
    auto out = std::make_unique<RtMidiOut>(api, kName);
    out->setErrorCallback(NoteError, failed);
    return out;
  } catch (const RtMidiError&) {
    return nullptr;
  } catch (const std::exception&) {
    return nullptr;
  }
}

// The MIDI inputs of every system there is, in the order "port:NAME" tries
// them, each with the client of its system that can open it.
struct TInputs {
  struct TInput {
    RtMidiOut* Client;
    RtMidi::Api Api;
    unsigned Port;
    std::string Name;
  };
  std::vector<std::unique_ptr<RtMidiOut>> Clients;
  std::vector<TInput> Inputs;

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const TInput& input : Inputs) names.push_back(input.Name);
    return names;
  }
};

TInputs FindInputs(std::atomic<bool>* failed) {
  TInputs found;
  for (RtMidi::Api api : Apis()) {
    *failed = false;
    std::unique_ptr<RtMidiOut> out = NewOut(api, failed);
    if (!out) continue;
    const unsigned count = out->getPortCount();
    for (unsigned i = 0; i < count && !*failed; ++i) {
      std::string name = out->getPortName(i);
      if (!*failed) found.Inputs.push_back({out.get(), api, i, std::move(name)});
    }
    found.Clients.push_back(std::move(out));
  }
  return found;
}

}  // namespace

std::vector<TPortInput> ListRtMidiInputs() {
  std::vector<TPortInput> inputs;
  try {
    std::atomic<bool> failed{false};
    for (const auto& input : FindInputs(&failed).Inputs) {
      const auto system = input.Api == RtMidi::UNIX_JACK ? TPortInput::TSystem::kJack : TPortInput::TSystem::kAlsa;
      inputs.push_back({system, input.Name});
    }
  } catch (const RtMidiError&) {
  } catch (const std::exception&) {
  }
  return inputs;
}

TRtMidiOutput::TRtMidiOutput(const TOutputChoice& choice) {
  programs_.fill(-1);
  if (choice.Kind == TOutputChoice::TKind::kVirtual) {
    mode_ = TMode::kVirtual;
  } else if (choice.Kind == TOutputChoice::TKind::kPort) {
    mode_ = TMode::kPort;
    portName_ = choice.PortName;
  }
}

TRtMidiOutput::~TRtMidiOutput() { Close(); }

void TRtMidiOutput::ResendPrograms() {
  const std::lock_guard<std::mutex> lock(sendMutex_);
  if (!out_) return;
  for (std::size_t channel = 0; channel < programs_.size(); ++channel) {
    if (programs_[channel] < 0) continue;
    const unsigned char change[2] = {static_cast<unsigned char>(0xC0 | channel),
                                     static_cast<unsigned char>(programs_[channel])};
    try {
      out_->sendMessage(change, sizeof change);
    } catch (const std::exception&) {
    }
  }
}

bool TRtMidiOutput::Open() {
  Close();
  try {
    switch (mode_) {
      case TMode::kVirtual: return OpenVirtual();
      case TMode::kPort: return OpenPort();
      case TMode::kNone: break;
    }
  } catch (const RtMidiError&) {
  } catch (const std::exception&) {
  }
  Close();
  return false;
}

bool TRtMidiOutput::OpenVirtual() {
  for (RtMidi::Api api : Apis()) {
#if defined(VELMORA_HAVE_JACK)
    if (api == RtMidi::UNIX_JACK) {
      QuietJack();
      auto port = std::make_unique<TJackVirtualPort>();
      if (!port->Open(kName)) continue;
      jack_ = std::move(port);
      return true;
    }
#endif
    failed_ = false;
    std::unique_ptr<RtMidiOut> out = NewOut(api, &failed_);
    if (!out) continue;
    out->openVirtualPort(kName);
    if (failed_) continue;
    out_ = std::move(out);
#if defined(VELMORA_HAVE_ALSA)
    // Without the watch the port works all the same, only a late subscriber
    // waits for the next program change.
    if (api == RtMidi::LINUX_ALSA) {
      auto subscriptions = std::make_unique<TAlsaSubscriptions>();
      if (subscriptions->Start(kName, [this] { ResendPrograms(); })) subscriptions_ = std::move(subscriptions);
    }
#endif
    return true;
  }
  return false;
}

bool TRtMidiOutput::OpenPort() {
  TInputs found = FindInputs(&failed_);
  const std::optional<std::size_t> chosen = ChoosePort(found.Names(), portName_);
  if (!chosen) return false;
  const TInputs::TInput& input = found.Inputs[*chosen];
  failed_ = false;
  input.Client->openPort(input.Port, kName);
  if (failed_ || !input.Client->isPortOpen()) return false;
  // A fresh JACK connection goes live only after a cycle or two; what is
  // sent before that is lost (the program change of start-up, at once).
  if (input.Api == RtMidi::UNIX_JACK) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  for (std::unique_ptr<RtMidiOut>& client : found.Clients)
    if (client.get() == input.Client) out_ = std::move(client);
  return true;
}

void TRtMidiOutput::ShortMsg(std::uint32_t message) {
  const TShortMsg unpacked(message);
  const std::size_t size = unpacked.Length();
  if (size == 0) return;
  const unsigned char bytes[] = {unpacked.Status, unpacked.Data1, unpacked.Data2};
#if defined(VELMORA_HAVE_JACK)
  if (jack_) {
    jack_->Send(bytes, size);
    return;
  }
#endif
  const std::lock_guard<std::mutex> lock(sendMutex_);
  if (!out_) return;
  if (unpacked.IsProgramChange()) programs_[static_cast<std::size_t>(unpacked.Channel())] = unpacked.Data1;
  try {
    out_->sendMessage(bytes, size);
  } catch (const RtMidiError&) {
  } catch (const std::exception&) {
  }
}

void TRtMidiOutput::Close() {
  // The watching thread ends before the output it sends to.
#if defined(VELMORA_HAVE_ALSA)
  subscriptions_.reset();
#endif
#if defined(VELMORA_HAVE_JACK)
  jack_.reset();
#endif
  programs_.fill(-1);
  if (!out_) return;
  try {
    // RtMidi's JACK client frees its message buffer before it stops its
    // process callback, which may still be reading it. Dropping the port
    // first makes every later callback return at once; the pause lets one
    // already running finish.
    out_->closePort();
    if (out_->getCurrentApi() == RtMidi::UNIX_JACK) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } catch (const RtMidiError&) {
  } catch (const std::exception&) {
  }
  out_.reset();
}

std::unique_ptr<TMidiOutput> CreatePortOutput(const TOutputChoice& choice) {
  return std::make_unique<TRtMidiOutput>(choice);
}

}  // namespace velmora::midi
