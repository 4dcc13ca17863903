#include "main/SongPlayer.h"

#include <array>
#include <string_view>

#include "main/Keyboard.h"
#include "toolz/Extended.h"
#include "toolz/Toolz.h"

namespace velmora {
namespace {

constexpr TextView kHeader = u"$-MIDI-$";

class TSongRun {
 public:
  // The note names are the keys' names, tested in the keys' order: the
  // white keys C to B, then the black keys C# to A#.
  explicit TSongRun(TKeyboard& keyboard)
      : keyboard_(keyboard), engine_(keyboard.Engine), shell_(keyboard.Shell()), keys_(keyboard.Shapes()) {
    for (std::size_t i = 0; i < keys_.size(); ++i) names_[i] = WidenText(keys_[i]->Name());
  }

  void Play(TextView song) {
    TSplitter words(song, u" ");
    TextView word;
    while (words.Next(word)) {
      Word(word);
      if (keyboard_.AbortRequested) break;
    }
    // Always put both back, after an abort too and when the song changed
    // neither.
    engine_.SelectOctave(keyboard_.OctaveBeforeSong);
    engine_.SelectInstrument(keyboard_.InstrumentBeforeSong);
  }

 private:
  void Word(TextView word) {
    if (LeftText(word, 1) == u"#") {
      Directive(word);
      return;
    }
    if (word == u"+") {
      engine_.OctaveUp();
      return;
    }
    if (word == u"-") {
      engine_.OctaveDown();
      return;
    }
    if (word.size() > 2) return;  // longer than any note name or the rest
    const Text upper = UpperText(word);
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      if (upper == names_[i]) {
        PlayNote(word, names_[i], *keys_[i]);
        return;
      }
    }
    if (upper == u"P") shell_.Sleep(rest_ - gap_);
  }

  void Directive(TextView word) {
    const Text prefix = LeftText(word, 3);
    if (prefix != u"#V=" && prefix != u"#O=" && prefix != u"#I=") return;
    const Text value = RightText(word, static_cast<std::int64_t>(word.size()) - 3);
    if (prefix == u"#V=") {
      const std::int32_t v = TextToIntDef(value, 0);
      if (!IsInRange(v, 1, 100)) return;
      short_ = TempoDuration(v, ShortNoteMs);
      long_ = TempoDuration(v, LongNoteMs);
      gap_ = TempoDuration(v, NoteGapMs);
      rest_ = TempoDuration(v, RestMs);
      shell_.ProcessPendingMessages();
    } else if (prefix == u"#O=") {
      const std::int32_t octave = TextToIntDef(value, -1);
      if (octave >= 0) engine_.SelectOctave(octave);
    } else {
      const std::int32_t program = TextToIntDef(value, -1);
      if (IsInRange(program, 0, 127)) engine_.SelectInstrument(program);
    }
  }

  void PlayNote(TextView word, const Text& name, TShape& key) {
    if (engine_.PressKey(key)) shell_.ProcessPendingMessages();
    // A silent note (128 or above) still takes its full time. The lower-case
    // word is the short form.
    shell_.Sleep(word == LowerText(name) ? short_ : long_);
    // Nothing dispatched above changes the octave, so this releases the note
    // that was pressed.
    if (engine_.ReleaseKey(key)) shell_.ProcessPendingMessages();
    shell_.Sleep(gap_);
  }

  TKeyboard& keyboard_;
  TNoteEngine& engine_;
  TShell& shell_;
  const std::array<TShape*, 12> keys_;
  std::array<Text, 12> names_;
  std::int32_t short_ = ShortNoteMs;
  std::int32_t long_ = LongNoteMs;
  std::int32_t gap_ = NoteGapMs;
  std::int32_t rest_ = RestMs;
};

// Finishing runs however the run ends, so the keyboard never stays shut.
class TFinishRun {
 public:
  explicit TFinishRun(TKeyboard& keyboard) : keyboard_(keyboard) {}
  ~TFinishRun() {
    keyboard_.PlayerIdle = true;
    keyboard_.AbortRequested = false;
  }
  TFinishRun(const TFinishRun&) = delete;
  TFinishRun& operator=(const TFinishRun&) = delete;

 private:
  TKeyboard& keyboard_;
};

}  // namespace

std::int32_t TempoDuration(std::int32_t v, std::int32_t base) {
  const TExtended scale = TExtended::Divide(static_cast<std::uint64_t>(v), 50);
  return FloorToInt(scale * TExtended::FromInteger(static_cast<std::uint64_t>(base)));
}

void PlayClipboardSong(TKeyboard& keyboard) {
  keyboard.PlayerIdle = false;
  keyboard.OctaveBeforeSong = keyboard.Engine.CurrentOctave;
  keyboard.InstrumentBeforeSong = keyboard.Engine.CurrentInstrument;
  TFinishRun finish(keyboard);
  const Text song = keyboard.Shell().GetClipboardWideText();
  if (song.empty() || LeftText(song, 8) != kHeader) return;
  TSongRun(keyboard).Play(song);
}

}  // namespace velmora
