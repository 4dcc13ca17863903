#pragma once
// The one MIDI output of the program and the flags of the notes it has
// switched on: a note-on goes out only for a note that is off, a note-off
// only for a note that is on.

#include <bitset>
#include <cstdint>
#include <memory>

#include "midi/MidiOutput.h"

namespace velmora {

inline constexpr std::uint8_t kVelocity = 0x7F;

// The channel and the velocity of the program's messages: channel 1 and
// full velocity unless the [MIDI] section chooses others.
struct TMessageForm {
  std::uint8_t Channel = 0;  // 0..15, MIDI channel 1..16
  std::uint8_t Velocity = kVelocity;
};

// The program's three messages.
constexpr std::uint32_t NoteOnMsg(std::uint8_t note, TMessageForm form = {}) {
  return midi::PackShortMsg(static_cast<std::uint8_t>(midi::kNoteOn | form.Channel), note, form.Velocity);
}
constexpr std::uint32_t NoteOffMsg(std::uint8_t note, TMessageForm form = {}) {
  return midi::PackShortMsg(static_cast<std::uint8_t>(midi::kNoteOff | form.Channel), note, form.Velocity);
}
constexpr std::uint32_t ProgramChangeMsg(std::uint8_t program, TMessageForm form = {}) {
  return midi::PackShortMsg(static_cast<std::uint8_t>(midi::kProgramChange | form.Channel), program, 0);
}

class TMidi {
 public:
  explicit TMidi(std::unique_ptr<midi::TMidiOutput> output, TMessageForm form = {});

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
  TMessageForm form_;
  bool open_ = false;
  std::bitset<128> soundingNotes_;
};

}  // namespace velmora
