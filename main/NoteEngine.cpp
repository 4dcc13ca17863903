/*
 * Turns key presses, octave steps and instrument choices into MIDI calls, key colours and shell
 * texts. CurrentOctave and CurrentInstrument are the shared state: NoteOf reads the octave afresh
 * at each press and release, and the stepping methods update the state before showing it.
 * FillInstrumentNames has to run before ShowInstrument for the names to appear.
 */
#include "main/NoteEngine.h"

#include <limits>

#include "main/Instruments.h"

namespace velmora {

void TNoteEngine::FillInstrumentNames() {
  for (std::size_t i = 0; i < InstrumentNames.size(); ++i) InstrumentNames[i] = kGeneralMidiNames[i];
}

void TNoteEngine::ShowOctave() {
  const Text number = FormatInteger(CurrentOctave);
  shell_.SetOctaveText(ChooseText(IsSwedish(), u"Oktav " + number, u"Octave " + number));
}

void TNoteEngine::ShowInstrument() {
  // A negative program becomes a huge unsigned index, so the one comparison below rejects both
  // ends and leaves the name empty.
  const auto index = static_cast<std::size_t>(CurrentInstrument);
  const Text name = index < InstrumentNames.size() ? InstrumentNames[index] : Text();
  shell_.SetInstrumentText(u"[" + FromUtf8(std::to_string(CurrentInstrument)) + u"] " + name);
}

std::optional<std::int32_t> TNoteEngine::NoteOf(const TShape& key) const {
  // Widened to 64 bits because a large octave times 12 would overflow 32. Octave 10 with tag 7
  // gives 127, the last valid note; tag 8 gives 128 and no note.
  const std::int64_t note = std::int64_t{CurrentOctave} * 12 + key.Tag();
  if (note < 0 || note >= 128) return std::nullopt;
  return static_cast<std::int32_t>(note);
}

bool TNoteEngine::PressKey(TShape& key) {
  const auto note = NoteOf(key);
  if (!note) return false;
  // Auto-repeat may call this again: MidiNoteOn ignores a note already sounding.
  midi_.MidiNoteOn(*note);
  key.SetBrushColor(key.PressedColor());
  return true;
}

bool TNoteEngine::ReleaseKey(TShape& key) {
  // The note of the moment of release, not of the press.
  const auto note = NoteOf(key);
  if (!note) return false;
  midi_.MidiNoteOff(*note);
  key.SetBrushColor(key.IdleColor());
  return true;
}

void TNoteEngine::OctaveUp() {
  // No ceiling, but no wrap into negative octaves either.
  if (CurrentOctave < std::numeric_limits<std::int32_t>::max()) ++CurrentOctave;
  ShowOctave();
  shell_.ProcessPendingMessages();
}

void TNoteEngine::OctaveDown() {
  if (CurrentOctave - 1 >= 0) --CurrentOctave;
  ShowOctave();
  shell_.ProcessPendingMessages();
}

void TNoteEngine::NextInstrument() {
  // Wraps from 127 to 0.
  CurrentInstrument = CurrentInstrument + 1 > 127 ? 0 : CurrentInstrument + 1;
  midi_.MidiSetInstrument(CurrentInstrument);
  ShowInstrument();
  shell_.ProcessPendingMessages();
}

void TNoteEngine::PreviousInstrument() {
  CurrentInstrument = CurrentInstrument - 1 < 0 ? 127 : CurrentInstrument - 1;
  midi_.MidiSetInstrument(CurrentInstrument);
  ShowInstrument();
  shell_.ProcessPendingMessages();
}

void TNoteEngine::SelectOctave(std::int32_t octave) {
  CurrentOctave = octave;
  ShowOctave();
  shell_.ProcessPendingMessages();
}

void TNoteEngine::SelectInstrument(std::int32_t program) {
  CurrentInstrument = program;
  midi_.MidiSetInstrument(CurrentInstrument);  // also when unchanged
  ShowInstrument();
  shell_.ProcessPendingMessages();
}

}  // namespace velmora
