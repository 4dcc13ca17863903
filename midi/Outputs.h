#pragma once
// The backends behind TMidiOutput, chosen for a run: what each program's
// main() builds and hands to its window.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "midi/MidiOutput.h"

namespace velmora::midi {

// Takes one line for the user (without its line end).
using TTell = std::function<void(const std::string& line)>;

// Writes the line to standard error.
void TellOnStandardError(const std::string& line);

// The backend for the settings, not yet opened. Never null: "none" or a
// choice the platform cannot give gives an output that stays silent. A port
// that cannot be opened (no input of that name, or the virtual port cannot
// be made) plays silently too, and at each failed Open gives `tell` one line
// that says what was looked for and where to see what there is.
std::unique_ptr<TMidiOutput> CreateOutput(const TMidiSettings& settings, TTell tell = TellOnStandardError);

// A port's output that tells the user when it cannot be opened.
class TToldOutput final : public TMidiOutput {
 public:
  TToldOutput(std::unique_ptr<TMidiOutput> output, std::string missing, TTell tell)
      : output_(std::move(output)), missing_(std::move(missing)), tell_(std::move(tell)) {}

  void Prepare() override { output_->Prepare(); }
  bool Open() override;
  void ShortMsg(std::uint32_t message) override { output_->ShortMsg(message); }
  void Close() override { output_->Close(); }

  TMidiOutput& Output() { return *output_; }

 private:
  std::unique_ptr<TMidiOutput> output_;
  std::string missing_;
  TTell tell_;
};

// The inputs of other programs that "port:NAME" can reach now, in the order
// it tries them. Starts no sound or JACK server.
std::vector<TPortInput> ListPortInputs();

}  // namespace velmora::midi
