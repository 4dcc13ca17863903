#pragma once
// What a key is called where it cannot be seen: its note, the computer key
// that plays it and its tooltip, for screen readers and tooltips in every
// window shell.

#include "main/Keys.h"
#include "toolz/Toolz.h"

namespace velmora {

// "C", "C#", ... as the key's table names it.
inline Text KeyNoteName(const TKeyLayout& key) { return Text(key.Name.begin(), key.Name.end()); }

// The computer key that plays it: the letter alone for a white key, with
// Shift for a black one ("key C", "Shift+C"; Swedish "tangent C", "Skift+C").
inline Text KeyComputerKey(const TKeyLayout& key) {
  const Text letter(1, static_cast<char16_t>(key.Name.front()));
  if (key.Black) return ChooseText(IsSwedish(), u"Skift+", u"Shift+") + letter;
  return ChooseText(IsSwedish(), u"tangent ", u"key ") + letter;
}

// "C (key C)", "C# (Shift+C)".
inline Text KeyToolTip(const TKeyLayout& key) { return KeyNoteName(key) + u" (" + KeyComputerKey(key) + u")"; }

}  // namespace velmora
