#pragma once
#include <array>

namespace velmora {

// The 128 General MIDI instrument names, by program number.
extern const std::array<const char16_t*, 128> kGeneralMidiNames;

}  // namespace velmora
