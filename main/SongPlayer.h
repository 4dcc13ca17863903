#pragma once
// Plays a tune written in the song notation from the clipboard: "$-MIDI-$"
// first, then words separated by spaces.

#include <cstdint>

namespace velmora {

class TKeyboard;

// Base durations in milliseconds; a tempo word scales all four.
inline constexpr std::int32_t ShortNoteMs = 200;
inline constexpr std::int32_t LongNoteMs = 500;
inline constexpr std::int32_t NoteGapMs = 100;
inline constexpr std::int32_t RestMs = 250;

// floor(v / 50 * base) in floating point with a 64-bit significand, rounded
// after the division and after the product (toolz/Extended.h): v = 53 and
// v = 59 come out 1 ms short for some bases, and a song's timing is the same
// on every compiler and platform.
std::int32_t TempoDuration(std::int32_t v, std::int32_t base);

// Plays the whole song, or up to Esc, then puts octave and instrument back.
// Does nothing at all when the clipboard holds no song text.
void PlayClipboardSong(TKeyboard& keyboard);

}  // namespace velmora
