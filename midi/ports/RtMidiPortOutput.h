#pragma once
// The RtMidi backend behind CreatePortOutput, visible to its tests.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "midi/MidiOutput.h"

class RtMidiOut;

namespace velmora::midi {

class TAlsaSubscriptions;
class TJackVirtualPort;

class TRtMidiOutput final : public TMidiOutput {
 public:
  // "virtual" or "port:NAME"; any other choice never opens.
  explicit TRtMidiOutput(const TOutputChoice& choice);
  ~TRtMidiOutput() override;

  TRtMidiOutput(const TRtMidiOutput&) = delete;
  TRtMidiOutput& operator=(const TRtMidiOutput&) = delete;

  bool Open() override;
  void ShortMsg(std::uint32_t message) override;
  void Close() override;

  // What Open will ask for: the virtual port, or the first port whose name
  // contains PortName(); neither for anything else.
  bool Virtual() const { return mode_ == TMode::kVirtual; }
  const std::string& PortName() const { return portName_; }

 private:
  enum class TMode { kVirtual, kPort, kNone };

  bool OpenVirtual();
  bool OpenPort();
  // To a new subscriber of the ALSA port: the last program of each channel.
  void ResendPrograms();

  TMode mode_ = TMode::kNone;
  std::string portName_;  // the NAME of "port:NAME"
  std::unique_ptr<RtMidiOut> out_;
  // "virtual" on JACK: a port of Velmora's own, which follows its
  // connections.
  std::unique_ptr<TJackVirtualPort> jack_;
  // "virtual" on the ALSA sequencer: its new subscribers, seen from a thread
  // that sends them the programs; the mutex orders its sends and ours.
  std::unique_ptr<TAlsaSubscriptions> subscriptions_;
  std::mutex sendMutex_;
  std::array<int, 16> programs_{};
  // Set by RtMidi's error callback, which replaces its exceptions and its
  // messages on stderr once installed.
  std::atomic<bool> failed_{false};
};

}  // namespace velmora::midi
