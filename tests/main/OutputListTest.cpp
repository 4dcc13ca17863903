// What --list-outputs prints: one line per place the notes can go, the
// [MIDI] line that chooses it, a tab, what it is.

#include "main/OutputList.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using midi::TPortInput;
using enum TPortInput::TSystem;

// The platform's own lines come first, then the inputs in the order given, each by its full name
// after "port:". Five inputs yield four lines: the ALSA "synth:midi_in" is left out, because the
// JACK input ahead of it has the same name and a second line would read the same up to the tab.
TEST(OutputListTest, ThePlatformsOwnOutputsThenEveryInputByItsFullName) {
  const std::vector<TPortInput> inputs = {
      {kAlsa, "FLUID Synth (1234):Synth input port (1234:0) 128:0"},
      {kJack, "fluidsynth:midi_in"},
      {kJack, "synth:midi_in"},
      {kWindows, "loopMIDI Port"},
      // Named like one before it: "port:synth:midi_in" never reaches it.
      {kAlsa, "synth:midi_in"},
  };
#ifdef _WIN32
  const std::string own = "Output=synth\tthe Windows MIDI mapper\n";
  const std::string ownSwedish = "Output=synth\tWindows MIDI-mappare\n";
#else
  const std::string own =
      "Output=synth\tthe embedded synthesizer\n"
      "Output=virtual\tVelmora's own MIDI port, for other programs\n";
  const std::string ownSwedish =
      "Output=synth\tden inbyggda synten\n"
      "Output=virtual\tVelmoras egen MIDI-port, f\u00f6r andra program\n";
#endif
  EXPECT_EQ(OutputListText(inputs, false), own +
                                               "Output=port:FLUID Synth (1234):Synth input port (1234:0) 128:0\t"
                                               "ALSA sequencer port\n"
                                               "Output=port:fluidsynth:midi_in\tJACK MIDI input\n"
                                               "Output=port:synth:midi_in\tJACK MIDI input\n"
                                               "Output=port:loopMIDI Port\tMIDI output device\n");
  // True asks for Swedish. Just the descriptions change; the part before the tab is what goes into
  // the settings file, so it has to be the same in both languages.
  EXPECT_EQ(OutputListText({{kJack, "a:in"}, {kAlsa, "b"}, {kWindows, "c"}}, true),
            ownSwedish +
                "Output=port:a:in\tJACK-MIDI-ing\u00e5ng\n"
                "Output=port:b\tport i ALSA-sequencern\n"
                "Output=port:c\tMIDI-utg\u00e5ng\n");
  // With no inputs the platform's own lines still come out, and nothing follows them.
  EXPECT_EQ(OutputListText({}, false), own);
}

}  // namespace
}  // namespace velmora::test
