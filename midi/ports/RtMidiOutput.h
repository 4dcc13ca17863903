#pragma once
// External MIDI ports through RtMidi: "virtual" publishes a port named
// "Velmora" that other programs connect to; "port:NAME" connects to the first
// existing MIDI input whose name contains NAME. ALSA sequencer first, then
// JACK. Built where RtMidi is, that is not on Windows: winmm reaches the
// ports there.

#include <memory>
#include <string_view>

#include "midi/MidiOutput.h"

namespace velmora::midi {

// `output` is the "Output" value: "virtual" or "port:NAME". Never null.
std::unique_ptr<TMidiOutput> CreatePortOutput(std::string_view output);

}  // namespace velmora::midi
