#pragma once
// The one MIDI output of the program and the flags of the notes it has
// switched on: a note-on goes out only for a note that is off, a note-off
// only for a note that is on.

#include <bitset>
#include <cstdint>
#include <memory>

#include "midi/MidiOutput.h"

namespace velmora {

inline constexpr std::uint8_t kStatusNoteOff = 0x80;  // channel 1
inline constexpr std::uint8_t kStatusNoteOn = 0x90;
inline constexpr std::uint8_t kStatusProgramChange = 0xC0;
inline constexpr std::uint8_t kVelocity = 0x7F;

constexpr std::uint32_t PackShortMsg(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
  return status + data1 * 256u + data2 * 65536u;
}
constexpr std::uint32_t NoteOnMsg(std::uint8_t note) { return PackShortMsg(kStatusNoteOn, note, kVelocity); }
constexpr std::uint32_t NoteOffMsg(std::uint8_t note) { return PackShortMsg(kStatusNoteOff, note, kVelocity); }
constexpr std::uint32_t ProgramChangeMsg(std::uint8_t program) {
  return PackShortMsg(kStatusProgramChange, program, 0);
}

// The output the settings file chooses.
std::unique_ptr<midi::TMidiOutput> OutputFromSettings();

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
  const std::bitset<128>& SoundingNotes() const { return SoundingNotes_; }

 private:
  void Send(std::uint32_t message);

  std::unique_ptr<midi::TMidiOutput> output_;
  bool open_ = false;
  std::bitset<128> SoundingNotes_;
};

}  // namespace velmora
