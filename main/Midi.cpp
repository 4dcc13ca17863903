#include "main/Midi.h"

#include <utility>

namespace velmora {
namespace {
bool IsDataByte(std::int32_t value) { return value >= 0 && value <= 127; }
}  // namespace

TMidi::TMidi(std::unique_ptr<midi::TMidiOutput> output, TMessageForm form) : output_(std::move(output)), form_(form) {
  // A synthesizer reads its SoundFont from now on, while the window is
  // built: tens of milliseconds sooner than from MidiOpen.
  if (output_) output_->Prepare();
}

void TMidi::MidiOpen() { open_ = output_ && output_->Open(); }

void TMidi::MidiClose() {
  // No note-off for notes still held: closing is all there is.
  if (output_) output_->Close();
  open_ = false;
}

void TMidi::Send(std::uint32_t message) {
  // Without a working output the program plays on silently.
  if (open_) output_->ShortMsg(message);
}

void TMidi::MidiSetInstrument(std::int32_t program) {
  if (!IsDataByte(program)) return;
  Send(ProgramChangeMsg(static_cast<std::uint8_t>(program), form_));
}

void TMidi::MidiNoteOn(std::int32_t note) {
  if (!IsDataByte(note) || soundingNotes_.test(static_cast<std::size_t>(note))) return;
  Send(NoteOnMsg(static_cast<std::uint8_t>(note), form_));
  soundingNotes_.set(static_cast<std::size_t>(note));
}

void TMidi::MidiNoteOff(std::int32_t note) {
  if (!IsDataByte(note) || !soundingNotes_.test(static_cast<std::size_t>(note))) return;
  Send(NoteOffMsg(static_cast<std::uint8_t>(note), form_));
  soundingNotes_.reset(static_cast<std::size_t>(note));
}

bool TMidi::IsSounding(std::int32_t note) const {
  return IsDataByte(note) && soundingNotes_.test(static_cast<std::size_t>(note));
}

}  // namespace velmora
