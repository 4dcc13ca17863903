#pragma once
// External MIDI ports through RtMidi: "virtual" publishes a port named
// "Velmora" that other programs connect to; "port:NAME" connects to the MIDI
// input that ChoosePort picks. ALSA sequencer first, then JACK. Built where
// RtMidi is, that is not on Windows: winmm reaches the ports there.

#include <memory>
#include <vector>

#include "midi/MidiOutput.h"

namespace velmora::midi {

// For the choice "virtual" or "port:NAME"; any other never opens. Never null.
std::unique_ptr<TMidiOutput> CreatePortOutput(const TOutputChoice& choice);

// The inputs "port:NAME" can reach now: the ALSA sequencer's writable ports,
// then the JACK MIDI inputs. Starts no JACK server.
std::vector<TPortInput> ListRtMidiInputs();

}  // namespace velmora::midi
