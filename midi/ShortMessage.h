#pragma once
// A MIDI short message packed into 32 bits, as every output takes it and as
// the Windows MIDI mapper does: the status byte lowest, then the first and
// the second data byte, the top byte 0.

#include <cstddef>
#include <cstdint>

namespace velmora::midi {

// Status bytes of channel 1; the channel is the low four bits.
inline constexpr std::uint8_t kNoteOff = 0x80;
inline constexpr std::uint8_t kNoteOn = 0x90;
inline constexpr std::uint8_t kControlChange = 0xB0;
inline constexpr std::uint8_t kProgramChange = 0xC0;
inline constexpr std::uint8_t kPitchBend = 0xE0;

constexpr std::uint32_t PackShortMsg(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
  return status + data1 * 256u + data2 * 65536u;
}

// A packed message taken apart.
struct TShortMsg {
  constexpr explicit TShortMsg(std::uint32_t packed)
      : Status(static_cast<std::uint8_t>(packed & 0xFFu)), Data1(static_cast<std::uint8_t>((packed >> 8) & 0xFFu)),
        Data2(static_cast<std::uint8_t>((packed >> 16) & 0xFFu)) {}

  // The message kind of a channel message (its status without the channel).
  constexpr std::uint8_t Kind() const { return Status & 0xF0u; }
  constexpr int Channel() const { return Status & 0x0F; }
  // Note-on to pitch bend: the messages that address a channel.
  constexpr bool IsChannelMessage() const { return Status >= 0x80u && Status < 0xF0u; }
  // A data byte carries seven bits; a receiver ignores the top one.
  constexpr int Value1() const { return Data1 & 0x7F; }
  constexpr int Value2() const { return Data2 & 0x7F; }

  constexpr bool IsNoteOn() const { return Kind() == kNoteOn && Value2() != 0; }
  // A note-on of velocity 0 stops its note too.
  constexpr bool IsNoteOff() const { return Kind() == kNoteOff || (Kind() == kNoteOn && Value2() == 0); }
  constexpr bool IsProgramChange() const { return Kind() == kProgramChange; }

  // The bytes that go on the wire: 3 for note-off, note-on, key pressure,
  // control change and pitch bend, 2 for program change and channel
  // pressure, 1 to 3 for the system common and real-time messages that fit.
  // 0 when the low byte is no status byte or starts a message that cannot
  // be short (system exclusive and the undefined ones).
  constexpr std::size_t Length() const {
    if (Status < 0x80u) return 0;
    switch (Kind()) {
      case 0xC0:
      case 0xD0: return 2;
      case 0xF0: break;
      default: return 3;
    }
    switch (Status) {
      case 0xF1:  // time code quarter frame
      case 0xF3:  // song select
        return 2;
      case 0xF2:  // song position
        return 3;
      case 0xF6:  // tune request
      case 0xF8:
      case 0xFA:
      case 0xFB:
      case 0xFC:
      case 0xFE:
      case 0xFF: return 1;
      default: return 0;
    }
  }

  std::uint8_t Status;
  std::uint8_t Data1;
  std::uint8_t Data2;
};

}  // namespace velmora::midi
