// The packed short message: packing, taking apart, and the bytes on the wire.

#include "midi/ShortMessage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace velmora::midi {
namespace {

TEST(ShortMessage, PacksStatusThenTheDataBytesFromTheLowestByteUp) {
  // The status stays in bits 0 to 7, 0x3C moves up by 8 bits and 0x7F by 16.
  EXPECT_EQ(PackShortMsg(0x90, 0x3C, 0x7F), 0x007F3C90u);
  EXPECT_EQ(PackShortMsg(0xC0, 5, 0), 0x000005C0u);
  // With every bit set in all three bytes, the fourth byte must still be zero.
  EXPECT_EQ(PackShortMsg(0xFF, 0xFF, 0xFF), 0x00FFFFFFu);
  const TShortMsg message(PackShortMsg(0x93, 0x3C, 0x40));
  EXPECT_EQ(message.Status, 0x93);
  EXPECT_EQ(message.Data1, 0x3C);
  EXPECT_EQ(message.Data2, 0x40);
}

struct TMeaningCase {
  const char* Name;
  std::uint32_t Message;
  // The low four bits of the status byte, so channel 16 is 15 here. It is worked out for other
  // messages too: 0xF8 gives 8 and the stray 0x3C gives 12.
  int Channel;
  bool NoteOn, NoteOff, ProgramChange, ChannelMessage;
};

// A note-on of velocity 0 must count as a note-off and not as a note-on. Only seven bits of the
// velocity matter: 0x80 in 0x803C90 leaves 0 once its top bit is dropped, so that row is a
// note-off as well.
TEST(ShortMessage, TellsWhatItIs) {
  const TMeaningCase cases[] = {
      {"note-on", 0x7F3C90, 0, true, false, false, true},
      {"note-on, channel 16", 0x7F3C9F, 15, true, false, false, true},
      {"note-on of velocity 0 stops the note", 0x003C90, 0, false, true, false, true},
      {"velocity 0 with the top bit set", 0x803C90, 0, false, true, false, true},
      {"note-off", 0x7F3C80, 0, false, true, false, true},
      {"note-off of velocity 0", 0x003C85, 5, false, true, false, true},
      {"program change", 0x05C0, 0, false, false, true, true},
      {"program change, channel 10", 0x05C9, 9, false, false, true, true},
      {"control change", 0x7F07B0, 0, false, false, false, true},
      {"pitch bend", 0x4000E0, 0, false, false, false, true},
      {"timing clock", 0xF8, 8, false, false, false, false},
      {"data byte in the status place", 0x7F3C, 12, false, false, false, false},
  };
  for (const TMeaningCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TShortMsg message(c.Message);
    EXPECT_EQ(message.Channel(), c.Channel);
    EXPECT_EQ(message.IsNoteOn(), c.NoteOn);
    EXPECT_EQ(message.IsNoteOff(), c.NoteOff);
    EXPECT_EQ(message.IsProgramChange(), c.ProgramChange);
    EXPECT_EQ(message.IsChannelMessage(), c.ChannelMessage);
  }
}

TEST(ShortMessage, DataValuesAreSevenBits) {
  // The top bit is masked off each data byte: 0xBC becomes 0x3C and 0xFF becomes 0x7F.
  const TShortMsg message(0xFFBC90);
  EXPECT_EQ(message.Value1(), 0x3C);
  EXPECT_EQ(message.Value2(), 0x7F);
}

struct TWireCase {
  const char* Label;
  std::uint32_t Message;
  std::vector<unsigned char> Wire;  // empty: nothing is sent
};

// The bytes of the message that go on the wire, from the status byte on.
std::vector<unsigned char> Wire(const TShortMsg& message) {
  const unsigned char bytes[] = {message.Status, message.Data1, message.Data2};
  // The two pointers select the vector's range constructor. A Length of 0 gives an empty result,
  // and a Length above 3 would read past the array.
  return {bytes, bytes + message.Length()};
}

// The status byte alone decides the length, so 0x7F05C3 sends C3 05 and drops its third byte. Song
// position keeps the packed order, low byte first: 0x0102F2 goes out as F2 02 01. Exclusive
// messages, undefined statuses and data bytes in the status place have length 0, so nothing of
// them is sent.
TEST(ShortMessage, EachMessageKindHasItsLengthOnTheWire) {
  const TWireCase cases[] = {
      {"note-off", 0x7F3C80, {0x80, 0x3C, 0x7F}},
      {"note-on", 0x7F3C90, {0x90, 0x3C, 0x7F}},
      {"note-on, channel 16", 0x7F3C9F, {0x9F, 0x3C, 0x7F}},
      {"note-on of note 0", 0x7F0090, {0x90, 0x00, 0x7F}},
      {"key pressure", 0x4030A0, {0xA0, 0x30, 0x40}},
      {"control change", 0x7F07B0, {0xB0, 0x07, 0x7F}},
      {"program change", 0x05C0, {0xC0, 0x05}},
      {"program change 127", 0x7FC0, {0xC0, 0x7F}},
      {"program change, stray third byte", 0x7F05C3, {0xC3, 0x05}},
      {"channel pressure", 0x40D0, {0xD0, 0x40}},
      {"pitch bend", 0x4000E0, {0xE0, 0x00, 0x40}},
      {"time code quarter frame", 0x11F1, {0xF1, 0x11}},
      {"song position", 0x0102F2, {0xF2, 0x02, 0x01}},
      {"song select", 0x03F3, {0xF3, 0x03}},
      {"tune request", 0xF6, {0xF6}},
      {"timing clock", 0xF8, {0xF8}},
      {"reset", 0xFF, {0xFF}},
      {"top byte ignored", 0xAB7F3C90, {0x90, 0x3C, 0x7F}},
      {"data byte in the status place", 0x7F3C, {}},
      {"system exclusive", 0x7EF0, {}},
      {"end of exclusive", 0xF7, {}},
      {"undefined system common", 0xF4, {}},
      {"undefined real-time", 0xF9, {}},
  };
  for (const TWireCase& c : cases) {
    // All rows run inside one test, so this label is what names the failing row.
    SCOPED_TRACE(c.Label);
    EXPECT_EQ(Wire(TShortMsg(c.Message)), c.Wire);
  }
}

}  // namespace
}  // namespace velmora::midi
