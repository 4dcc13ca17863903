/*
 * Builds the whole list as one string and returns it. The platform's fixed choices go in first,
 * then one row for each distinct port name in the order given. Line sets the shape of a row, and
 * What words the kind of port.
 */
#include "main/OutputList.h"

#include <algorithm>

namespace velmora {

namespace {

std::string Line(const std::string& setting, const std::string& what) {
  return "Output=" + setting + "\t" + what + "\n";
}

std::string What(midi::TPortInput::TSystem system, bool swedish) {
  switch (system) {
    case midi::TPortInput::TSystem::kAlsa: return swedish ? "port i ALSA-sequencern" : "ALSA sequencer port";
    case midi::TPortInput::TSystem::kJack: return swedish ? "JACK-MIDI-ing\u00e5ng" : "JACK MIDI input";
    case midi::TPortInput::TSystem::kWindows: return swedish ? "MIDI-utg\u00e5ng" : "MIDI output device";
  }
  return {};
}

}  // namespace

std::string OutputListText(const std::vector<midi::TPortInput>& inputs, bool swedish) {
#ifdef _WIN32
  std::string text = Line("synth", swedish ? "Windows MIDI-mappare" : "the Windows MIDI mapper");
#else
  std::string text = Line("synth", swedish ? "den inbyggda synten" : "the embedded synthesizer");
  text += Line("virtual", swedish ? "Velmoras egen MIDI-port, f\u00f6r andra program"
                                  : "Velmora's own MIDI port, for other programs");
#endif
  for (auto input = inputs.begin(); input != inputs.end(); ++input) {
    const auto sameName = [&input](const midi::TPortInput& other) { return other.Name == input->Name; };
    // Looks only at the entries before this one, so the first of equal names keeps its row: ports
    // A, B, A give rows for A and B.
    if (std::any_of(inputs.begin(), input, sameName)) continue;
    text += Line("port:" + input->Name, What(input->System, swedish));
  }
  return text;
}

}  // namespace velmora
