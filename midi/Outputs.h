#pragma once
// The backends behind TMidiOutput, chosen for a run: what each program's
// main() builds and hands to its window.

#include <memory>

#include "midi/MidiOutput.h"

namespace velmora::midi {

// The backend for the settings, not yet opened. Never null: "none" or a
// choice the platform cannot give gives an output that stays silent.
std::unique_ptr<TMidiOutput> CreateOutput(const TMidiSettings& settings);

}  // namespace velmora::midi
