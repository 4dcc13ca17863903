// The clipboard song player, fed arbitrary bytes. The input up to its first
// zero byte is the clipboard (the clipboard's text ends there too). After the
// zero byte: the starting octave, the starting instrument, then a script of
// user events that the shell dispatches at the player's dispatch points, as
// the window's event loop would: key-downs (Esc among them), key-ups and
// mouse presses and releases on the keys.
//
// The song starts with Ctrl+V through the key-down handler, on a fake clock
// and a recording output. After the run:
// - a text that is no song leaves no trace at all;
// - note-on and note-off of each note alternate, and every note still
//   sounding, and every key still lit, was last switched on by the user's
//   mouse (the user may hold a key, or release it at another octave);
// - octave, instrument and both panels are as before the song, and the last
//   program change is the saved instrument;
// - every sleep lies between 0 and the longest duration a tempo can give;
// - the work done is linear in the number of words;
// - after an Esc the song sounds no further note of its own and ends within
//   the word it was taken in.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "main/Keyboard.h"
#include "main/SongPlayer.h"
#include "tests/support/RecordingOutput.h"
#include "toolz/Toolz.h"

namespace {

using namespace velmora;

// A tempo of 100 doubles the base durations: the long note, 1000 ms, is the
// longest sleep there can be.
constexpr std::int32_t kLongestSleepMs = 2 * LongNoteMs;

constexpr std::uint16_t kEventKeys[16] = {'C',      'D',    'E',         'F',       'G',       'A',
                                          'B',      'V',    kVkEscape,   kVkEscape, kVkInsert, kVkNext,
                                          kVkPrior, kVkAdd, kVkSubtract, kVkOemPlus};
constexpr TShiftState kEventShifts[4] = {ssNone, ssShift, ssCtrl, ssAlt};

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "\n*** song player invariant broken: %s\n", what);
  std::abort();
}

void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

class TFuzzShell final : public TShell {
 public:
  explicit TFuzzShell(std::string_view script) : script_(script) {}

  TKeyboard* Keyboard = nullptr;
  std::string Clipboard;

  int ClipboardReads = 0;
  long long Pumps = 0;
  long long PanelTexts = 0;
  long long Events = 0;
  long long SleptMs = 0;
  std::vector<std::int32_t> Sleeps;
  Text OctaveText, InstrumentText;
  bool InUserEvent = false;
  bool EscTaken = false;
  long long SleepsAfterEsc = 0;

  void SetOctaveText(const Text& text) override {
    ++PanelTexts;
    OctaveText = text;
  }
  void SetInstrumentText(const Text& text) override {
    ++PanelTexts;
    InstrumentText = text;
  }
  void Sleep(std::int32_t milliseconds) override {
    Sleeps.push_back(milliseconds);
    SleptMs += milliseconds;
    if (EscTaken) ++SleepsAfterEsc;
  }
  std::string GetClipboardText() override {
    ++ClipboardReads;
    return Clipboard;
  }

  // One byte says how many events (0 to 3) wait at this dispatch, one byte
  // each: two bits of kind, then the key and shift state, or the key shape.
  void ProcessPendingMessages() override {
    ++Pumps;
    if (script_.empty()) return;
    int count = static_cast<unsigned char>(script_.front()) % 4;
    script_.remove_prefix(1);
    for (; count > 0 && !script_.empty(); --count) {
      const auto event = static_cast<unsigned char>(script_.front());
      script_.remove_prefix(1);
      Dispatch(event);
    }
  }

 private:
  void Dispatch(unsigned char event) {
    ++Events;
    const std::uint16_t key = kEventKeys[event & 0x0F];
    const TShiftState shift = kEventShifts[(event >> 4) & 3];
    TShape& shape = *Keyboard->Shapes()[(event & 0x3F) % 12];
    InUserEvent = true;
    switch (event >> 6) {
      case 0: {
        const bool abortBefore = Keyboard->AbortRequested;
        Keyboard->KeyDown(key, shift);
        if (Keyboard->AbortRequested && !abortBefore) EscTaken = true;
        break;
      }
      case 1: Keyboard->KeyUp(key, shift); break;
      case 2: Keyboard->MouseDown(shape); break;
      default: Keyboard->MouseUp(shape); break;
    }
    InUserEvent = false;
  }

  std::string_view script_;
};

struct TSent {
  std::uint32_t Message;
  bool ByUser;
  bool AfterEsc;
};

// Maximal runs of characters other than the space.
long long CountWords(std::string_view text) {
  long long words = 0;
  bool inWord = false;
  for (char c : text) {
    if (c != ' ' && !inWord) ++words;
    inWord = c != ' ';
  }
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetCommandLine({u"velmora", u"/ENGLISH"});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t zero = input.find('\0');
  std::string_view script = zero == std::string_view::npos ? std::string_view() : input.substr(zero + 1);
  std::int32_t startOctave = 4, startInstrument = 0;
  if (!script.empty()) {
    startOctave = static_cast<unsigned char>(script.front()) % 12;
    script.remove_prefix(1);
  }
  if (!script.empty()) {
    startInstrument = static_cast<unsigned char>(script.front()) % 128;
    script.remove_prefix(1);
  }

  TFuzzShell shell(script);
  shell.Clipboard = std::string(input.substr(0, zero));
  auto* output = new midi::TRecordingOutput;
  TKeyboard keyboard(shell, std::unique_ptr<midi::TMidiOutput>(output));
  shell.Keyboard = &keyboard;

  std::vector<TSent> sent;
  output->OnSend = [&](std::uint32_t m) { sent.push_back({m, shell.InUserEvent, shell.EscTaken}); };
  // Who lit each key last.
  std::vector<bool> litByUser(12, false);
  const auto shapes = keyboard.Shapes();
  for (std::size_t i = 0; i < shapes.size(); ++i)
    shapes[i]->OnChange = [&, i](const TShape& s) {
      litByUser[i] = s.BrushColor() != s.IdleColor() && shell.InUserEvent;
    };

  keyboard.Midi.MidiOpen();
  keyboard.Engine.CurrentOctave = startOctave;
  keyboard.Engine.CurrentInstrument = startInstrument;
  keyboard.Engine.FillInstrumentNames();
  keyboard.Engine.ShowOctave();
  keyboard.Engine.ShowInstrument();
  const Text octaveText = shell.OctaveText, instrumentText = shell.InstrumentText;
  shell.PanelTexts = 0;

  keyboard.KeyDown('V', ssCtrl);

  Check(shell.ClipboardReads == 1, "the clipboard was read more than once: a song started inside a song");
  Check(keyboard.PlayerIdle && !keyboard.AbortRequested, "the keyboard is not idle after the song");

  const bool isSong = shell.Clipboard.starts_with("$-MIDI-$");
  if (!isSong) {
    Check(sent.empty() && shell.Pumps == 0 && shell.Sleeps.empty() && shell.PanelTexts == 0,
          "a text that is no song left a trace");
    return 0;
  }

  // Each note's messages alternate, starting with a note-on.
  std::vector<bool> sounding(128, false);
  std::vector<bool> onByUser(128, false);
  std::int32_t lastProgram = -1;
  for (const TSent& s : sent) {
    const unsigned status = s.Message & 0xFF, data1 = (s.Message >> 8) & 0x7F;
    if (status == 0x90) {
      Check(!sounding[data1], "a note-on for a note that already sounds");
      Check(s.ByUser || !s.AfterEsc, "the song sounded a note after Esc was taken");
      sounding[data1] = true;
      onByUser[data1] = s.ByUser;
    } else if (status == 0x80) {
      Check(sounding[data1], "a note-off for a note that does not sound");
      sounding[data1] = false;
    } else if (status == 0xC0) {
      lastProgram = static_cast<std::int32_t>(data1);
    } else {
      Fail("a message that is neither note nor program change");
    }
  }
  for (std::size_t n = 0; n < 128; ++n) {
    Check(sounding[n] == keyboard.Midi.IsSounding(static_cast<std::int32_t>(n)),
          "the note flags disagree with the messages sent");
    Check(!sounding[n] || onByUser[n], "a note of the song still sounds at the end");
  }
  for (std::size_t i = 0; i < shapes.size(); ++i)
    Check(shapes[i]->BrushColor() == shapes[i]->IdleColor() || litByUser[i],
          "a key lit by the song is still lit at the end");

  Check(keyboard.Engine.CurrentOctave == startOctave, "the octave was not put back");
  Check(keyboard.Engine.CurrentInstrument == startInstrument, "the instrument was not put back");
  Check(shell.OctaveText == octaveText && shell.InstrumentText == instrumentText,
        "the panels do not show the octave and instrument put back");
  Check(lastProgram == startInstrument, "the last program change is not the saved instrument");

  for (const std::int32_t ms : shell.Sleeps)
    Check(ms >= 0 && ms <= kLongestSleepMs, "a sleep outside 0 to the longest duration");
  Check(shell.SleepsAfterEsc <= 2, "the song went on past the word in which Esc was taken");

  // A word does at most a note's worth: two sleeps, two dispatches, two
  // messages; an octave or instrument word a panel text, a program change and
  // a dispatch. Each user event adds at most a message and a panel text.
  const long long words = CountWords(shell.Clipboard);
  const long long work = static_cast<long long>(sent.size()) + shell.Pumps + shell.PanelTexts +
                         static_cast<long long>(shell.Sleeps.size());
  Check(work <= 8 * (words + 2) + 4 * shell.Events, "work not linear in the number of words");
  Check(shell.SleptMs <= (kLongestSleepMs + 2 * NoteGapMs) * words, "more time asleep than the words can ask for");
  return 0;
}
