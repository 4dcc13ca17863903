/*
 * Turns key, mouse and focus events into note, octave, instrument and song actions. Key events are
 * looked up in a table that leads to a shape, mouse events bring their shape along, and both end
 * in the engine's PressKey and ReleaseKey. Bit sets remember what is held, so that FocusLost can
 * release it early and the late key-up or mouse-up is swallowed once. Start opens the output
 * before it sends the restored instrument, and Stop saves before it closes.
 */
#include "main/Keyboard.h"

#include <algorithm>
#include <utility>

#include "main/SongPlayer.h"
#include "toolz/INIToolz.h"

namespace velmora {
namespace {

// Ties a key and its exact shift state to a shape. The member pointer names no particular
// keyboard, so one constant table serves any TKeyboard through this->*.
struct TNoteKeyBinding {
  std::uint16_t Key;
  TShiftState Shift;
  TShape TKeyboard::*Shape;
};

// Tested in this order on key-down and on key-up.
constexpr std::array<TNoteKeyBinding, 12> kNoteKeys{{
    {'C', ssNone, &TKeyboard::ShapeC},
    {'D', ssNone, &TKeyboard::ShapeD},
    {'E', ssNone, &TKeyboard::ShapeE},
    {'F', ssNone, &TKeyboard::ShapeF},
    {'G', ssNone, &TKeyboard::ShapeG},
    {'A', ssNone, &TKeyboard::ShapeA},
    {'B', ssNone, &TKeyboard::ShapeB},
    {'C', ssShift, &TKeyboard::ShapeCS},
    {'D', ssShift, &TKeyboard::ShapeDS},
    {'F', ssShift, &TKeyboard::ShapeFS},
    {'G', ssShift, &TKeyboard::ShapeGS},
    {'A', ssShift, &TKeyboard::ShapeAS},
}};

}  // namespace

namespace {
// The settings count channels from 1, the message form from 0: channel 1 becomes 0 and channel 16
// becomes 15.
TMessageForm MessageFormOf(const midi::TMidiSettings& settings) {
  return {static_cast<std::uint8_t>(settings.Channel - 1), static_cast<std::uint8_t>(settings.Velocity)};
}
}  // namespace

// Midi is declared before Engine in the class and so is built first, as Engine takes it. Engine
// gets the shell parameter rather than shell_, which is declared later and not yet bound.
TKeyboard::TKeyboard(TShell& shell, std::unique_ptr<midi::TMidiOutput> output, const midi::TMidiSettings& settings)
    : ShapeC(kKeyLayouts[0]), ShapeD(kKeyLayouts[1]), ShapeE(kKeyLayouts[2]), ShapeF(kKeyLayouts[3]),
      ShapeG(kKeyLayouts[4]), ShapeA(kKeyLayouts[5]), ShapeB(kKeyLayouts[6]), ShapeCS(kKeyLayouts[7]),
      ShapeDS(kKeyLayouts[8]), ShapeFS(kKeyLayouts[9]), ShapeGS(kKeyLayouts[10]), ShapeAS(kKeyLayouts[11]),
      Midi(std::move(output), MessageFormOf(settings)), Engine(Midi, shell),
      ReleaseOnFocusLoss(settings.ReleaseOnFocusLoss), shell_(shell) {}

// Same order as kKeyLayouts. The positions are also the bit numbers of mouseHeld_ and mouseLetGo_,
// so a reordering must keep pace with both.
std::array<TShape*, 12> TKeyboard::Shapes() {
  return {&ShapeC, &ShapeD,  &ShapeE,  &ShapeF,  &ShapeG,  &ShapeA,
          &ShapeB, &ShapeCS, &ShapeDS, &ShapeFS, &ShapeGS, &ShapeAS};
}

TShape* TKeyboard::ShapeByName(std::string_view name) {
  for (TShape* shape : Shapes())
    if (shape->Name() == name) return shape;
  return nullptr;
}

void TKeyboard::Start(const std::string& settingsFile) {
  Midi.MidiOpen();
  // A stored value outside its range is not taken, just like one that cannot
  // be read.
  const std::vector<std::int32_t> stored = ReadIniIntegers(
      "Main", {{"Octave", Engine.CurrentOctave}, {"Instrument", Engine.CurrentInstrument}}, settingsFile);
  // A negative octave is refused and the current one stays.
  if (stored[0] >= 0) Engine.CurrentOctave = stored[0];
  if (IsInRange(stored[1], 0, 127)) Engine.CurrentInstrument = stored[1];
  Engine.ShowOctave();
  Engine.FillInstrumentNames();
  Midi.MidiSetInstrument(Engine.CurrentInstrument);
  Engine.ShowInstrument();
}

// During a song the current octave and instrument may be the song's own. If it has moved from
// octave 4 to 6, 4 is what gets saved.
void TKeyboard::Stop(const std::string& settingsFile) {
  // Both in one replace of the file: a copy closing at the same moment
  // leaves its own pair or ours, never half of each.
  const std::int32_t octave = PlayerIdle ? Engine.CurrentOctave : OctaveBeforeSong;
  const std::int32_t instrument = PlayerIdle ? Engine.CurrentInstrument : InstrumentBeforeSong;
  WriteIniIntegers("Main", {{"Octave", octave}, {"Instrument", instrument}}, settingsFile);
  Midi.MidiClose();
}

void TKeyboard::KeyDown(std::uint16_t key, TShiftState shift) {
  // While a song plays only Esc gets through, to ask it to stop.
  if (!PlayerIdle) {
    if (key != kVkEscape || shift != ssNone) return;
    // Control runs on through the tests below, none of which accepts Esc.
    AbortRequested = true;
  }
  // Each test stands on its own; no two accept the same key and shift.
  if (key == kVkNext && shift == ssNone) Engine.NextInstrument();
  if (key == kVkPrior && shift == ssNone) Engine.PreviousInstrument();
  if ((key == kVkAdd || key == kVkOemPlus) && shift == ssNone) Engine.OctaveUp();
  if ((key == kVkSubtract || key == kVkOemMinus) && shift == ssNone) Engine.OctaveDown();
  for (std::size_t i = 0; i < kNoteKeys.size(); ++i) {
    // The shift state must match exactly: Shift+E has no row and plays nothing, and Ctrl+C does
    // not play C.
    if (key != kNoteKeys[i].Key || shift != kNoteKeys[i].Shift) continue;
    keysHeld_.set(i);
    // A new press cancels the pending swallow; otherwise the key-up of this press would be dropped
    // and the note would sound on.
    keysLetGo_.reset(i);
    Engine.PressKey(this->*kNoteKeys[i].Shape);
  }
  if ((key == 'V' && shift == ssCtrl) || (key == kVkInsert && shift == ssShift)) PlayClipboardSong(*this);
}

// Does not look at PlayerIdle, so a key held when a song starts still has its release passed on.
void TKeyboard::KeyUp(std::uint16_t key, TShiftState shift) {
  for (std::size_t i = 0; i < kNoteKeys.size(); ++i) {
    if (key != kNoteKeys[i].Key || shift != kNoteKeys[i].Shift) continue;
    keysHeld_.reset(i);
    // FocusLost has already released this note, so the late key-up just uses up the mark.
    if (keysLetGo_.test(i)) {
      keysLetGo_.reset(i);
      continue;
    }
    Engine.ReleaseKey(this->*kNoteKeys[i].Shape);
  }
}

// Compares addresses, not names. A shape that is not one of this keyboard's twelve gives 12, which
// callers must test before using it as a bit number.
std::size_t TKeyboard::IndexOf(const TShape& key) {
  const std::array<TShape*, 12> shapes = Shapes();
  return static_cast<std::size_t>(std::find(shapes.begin(), shapes.end(), &key) - shapes.begin());
}

void TKeyboard::MouseDown(TShape& key) {
  if (const std::size_t i = IndexOf(key); i < mouseHeld_.size()) {
    mouseHeld_.set(i);
    mouseLetGo_.reset(i);
  }
  Engine.PressKey(key);
}

void TKeyboard::MouseUp(TShape& key) {
  if (const std::size_t i = IndexOf(key); i < mouseHeld_.size()) {
    mouseHeld_.reset(i);
    if (mouseLetGo_.test(i)) {
      mouseLetGo_.reset(i);
      return;
    }
  }
  Engine.ReleaseKey(key);
}

void TKeyboard::FocusLost() {
  if (!ReleaseOnFocusLoss) return;
  // Each key once, in the order of Shapes(), whoever holds it.
  std::bitset<12> held = mouseHeld_;
  // Table rows are translated to shape positions, so a key held by both keyboard and mouse sets
  // one bit and is released once.
  for (std::size_t i = 0; i < kNoteKeys.size(); ++i)
    if (keysHeld_.test(i)) held.set(IndexOf(this->*kNoteKeys[i].Shape));
  const std::array<TShape*, 12> shapes = Shapes();
  for (std::size_t i = 0; i < shapes.size(); ++i)
    if (held.test(i)) Engine.ReleaseKey(*shapes[i]);
  // Added to the marks rather than replacing them: a key let go at an earlier focus loss may still
  // owe its key-up. This must come before the held sets are cleared, which in turn keeps a second
  // focus loss from releasing the same keys again.
  keysLetGo_ |= keysHeld_;
  mouseLetGo_ |= mouseHeld_;
  keysHeld_.reset();
  mouseHeld_.reset();
}

}  // namespace velmora
