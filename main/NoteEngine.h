#pragma once
// The playing state (octave and instrument), its two status texts, and the
// operations through which every way of playing sounds the keys.

#include <array>
#include <cstdint>
#include <optional>

#include "main/Keys.h"
#include "main/Midi.h"
#include "main/Shell.h"
#include "toolz/Toolz.h"

namespace velmora {

class TNoteEngine {
 public:
  TNoteEngine(TMidi& midi, TShell& shell) : midi_(midi), shell_(shell) {}

  // Octave 0 or more; instrument 0..127. Every operation keeps both in range.
  std::int32_t CurrentOctave = 4;
  std::int32_t CurrentInstrument = 0;
  std::array<Text, 128> InstrumentNames;

  void FillInstrumentNames();
  void ShowOctave();
  void ShowInstrument();

  // The key's MIDI note at the current octave, or nothing when it is 128 or
  // above. Worked out in 64 bits, so octaves near the top of the 32-bit
  // range are simply silent instead of wrapping to other notes.
  std::optional<std::int32_t> NoteOf(const TShape& key) const;

  // Return whether the key acted (its note is playable). They never dispatch.
  bool PressKey(TShape& key);
  bool ReleaseKey(TShape& key);

  // Each ends by dispatching pending events, after state, program change and
  // panel text agree.
  void OctaveUp();
  void OctaveDown();
  void NextInstrument();
  void PreviousInstrument();
  void SelectOctave(std::int32_t octave);
  void SelectInstrument(std::int32_t program);

 private:
  TMidi& midi_;
  TShell& shell_;
};

}  // namespace velmora
