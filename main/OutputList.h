#pragma once
// What `velmora --list-outputs` prints: every place the notes can go, one a
// line, each as the [MIDI] line that chooses it, a tab, and what it is.

#include <string>
#include <vector>

#include "midi/MidiOutput.h"

namespace velmora {

// The platform's own outputs first, then the inputs of other programs in
// the order "port:NAME" tries them, each by its full name, which picks that
// one alone. An input named like one before it cannot be picked and is left
// out.
std::string OutputListText(const std::vector<midi::TPortInput>& inputs, bool swedish);

}  // namespace velmora
