#pragma once
// The keys held down, each with the shift state of its first press. A press
// of a key already down is its auto-repeat, and counts only with that shift
// state: where the window system keeps repeating a held key after a modifier
// went down (X11 does, and Wine on it), the repeat must not turn C into C#.

#include <cstdint>
#include <map>

#include "main/KeyCodes.h"

namespace velmora {

class TKeysDown {
 public:
  // Whether a press of the key with this hardware code is handled; 0 is no
  // code at all and is always handled.
  bool Pressed(std::uint32_t code, TShiftState shift) {
    if (code == 0) return true;
    const auto [down, first] = down_.try_emplace(code, TDown{shift, false});
    return first || (!down->second.Silenced && down->second.Shift == shift);
  }
  void Released(std::uint32_t code) { down_.erase(code); }
  // Releases made elsewhere never come: the next press of a key is a new one.
  void Clear() { down_.clear(); }
  // The keys held now were released by the program itself: their repeats
  // are not handled until they are pressed anew.
  void Silence() {
    for (auto& [code, down] : down_) down.Silenced = true;
  }
  // Forgets the keys that are no longer held (released while another window
  // had the focus); a key still held keeps its shift state until its release.
  template <typename Held>
  void KeepHeld(Held held) {
    std::erase_if(down_, [&held](const auto& entry) { return !held(entry.first); });
  }

 private:
  struct TDown {
    TShiftState Shift;
    bool Silenced;
  };
  std::map<std::uint32_t, TDown> down_;
};

}  // namespace velmora
