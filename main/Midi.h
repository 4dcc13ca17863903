#pragma once
// The one MIDI output of the program and the flags of the notes it has
// switched on: a note-on goes out only for a note that is off, a note-off
// only for a note that is on.

#include <bitset>
#include <cstdint>
#include <memory>

#include "midi/MidiOutput.h"

namespace velmora {

// The program's three messages, all on channel 1; notes at full velocity.
inline constexpr std::uint8_t kVelocity = 0x7F;

constexpr std::uint32_t NoteOnMsg(std::uint8_t note) { return midi::PackShortMsg(midi::kNoteOn, note, kVelocity); }
constexpr std::uint32_t NoteOffMsg(std::uint8_t note) { return midi::PackShortMsg(midi::kNoteOff, note, kVelocity); }
constexpr std::uint32_t ProgramChangeMsg(std::uint8_t program) {
  return midi::PackShortMsg(midi::kProgramChange, program, 0);
}

class TMidi {
 public:
  explicit TMidi(std::unique_ptr<midi::TMidiOutput> output);

  void MidiOpen();
  void MidiClose();
  // Program and note numbers outside 0..127 are ignored: they cannot be
  // MIDI data bytes.
  void MidiSetInstrument(std::int32_t program);
  void MidiNoteOn(std::int32_t note);
  void MidiNoteOff(std::int32_t note);

  bool IsSounding(std::int32_t note) const;
  const std::bitset<128>& SoundingNotes() const { return soundingNotes_; }

 private:
  void Send(std::uint32_t message);

  std::unique_ptr<midi::TMidiOutput> output_;
  bool open_ = false;
  std::bitset<128> soundingNotes_;
};

}  // namespace velmora
