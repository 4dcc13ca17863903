#pragma once
// The instrument without its window: the twelve keys, the MIDI output, the
// playing state and the handlers of every way of playing. Each window is a
// thin shell that forwards its events here.

#include <array>
#include <bitset>
#include <memory>
#include <string>

#include "main/KeyCodes.h"
#include "main/Keys.h"
#include "main/Midi.h"
#include "main/NoteEngine.h"
#include "main/Shell.h"

namespace velmora {

class TKeyboard {
 public:
  // Plays into `output` with the channel and velocity the settings choose.
  TKeyboard(TShell& shell, std::unique_ptr<midi::TMidiOutput> output, const midi::TMidiSettings& settings = {});
  TKeyboard(const TKeyboard&) = delete;
  TKeyboard& operator=(const TKeyboard&) = delete;

  TShell& Shell() { return shell_; }

  // Start-up after the language texts: open the output, restore octave and
  // instrument from the settings file, show them, send the instrument.
  // An empty file name stands for the settings file beside the executable.
  void Start(const std::string& settingsFile);
  // Orderly end: store octave and instrument, close the output. While a
  // song plays (the end of a session does not wait for it) they are the ones
  // the song puts back at its end.
  void Stop(const std::string& settingsFile);

  void KeyDown(std::uint16_t key, TShiftState shift);
  void KeyUp(std::uint16_t key, TShiftState shift);
  void MouseDown(TShape& key);
  void MouseUp(TShape& key);
  // The window lost the keyboard focus (to another window, a dialog box, an
  // open menu). With [MIDI] ReleaseOnFocusLoss=1 every key held by the
  // keyboard or the mouse is released now, and the key-up or mouse-up that
  // comes for it later does nothing. Without it nothing happens: a key whose
  // release the window never receives sounds on.
  void FocusLost();

  // In creation (and stacking) order, bottom to top.
  TShape ShapeC, ShapeD, ShapeE, ShapeF, ShapeG, ShapeA, ShapeB;
  TShape ShapeCS, ShapeDS, ShapeFS, ShapeGS, ShapeAS;
  std::array<TShape*, 12> Shapes();
  TShape* ShapeByName(std::string_view name);

  TMidi Midi;
  TNoteEngine Engine;
  // [MIDI] ReleaseOnFocusLoss=1: see FocusLost.
  const bool ReleaseOnFocusLoss;

  // True unless a clipboard song plays; Esc during a song asks it to stop.
  bool PlayerIdle = true;
  bool AbortRequested = false;
  // What the song that plays puts back at its end.
  std::int32_t OctaveBeforeSong = 0;
  std::int32_t InstrumentBeforeSong = 0;

 private:
  std::size_t IndexOf(const TShape& key);

  TShell& shell_;
  // The note keys (by their index in the key table) and the shapes (by
  // their index in Shapes()) held down since their press, and those let go
  // when the focus went whose release is still to come.
  std::bitset<12> keysHeld_, keysLetGo_;
  std::bitset<12> mouseHeld_, mouseLetGo_;
};

}  // namespace velmora
