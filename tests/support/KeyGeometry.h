#pragma once
// The twelve on-screen keys where the window declares them, at 96 dots per
// inch, written out here rather than taken from the program's own table: a
// key that table moves by a pixel must fail the tests.

#include <array>
#include <string_view>

namespace velmora::test {

struct TKeyGeometry {
  std::string_view Name;
  int Tag;
  int Left, Top, Width, Height;
};

// In creation order, which is the stacking order from bottom to top.
inline constexpr std::array<TKeyGeometry, 12> kDeclaredKeys{{
    {"C", 0, 24, 24, 33, 105},
    {"D", 2, 56, 24, 33, 105},
    {"E", 4, 88, 24, 33, 105},
    {"F", 5, 120, 24, 33, 105},
    {"G", 7, 152, 24, 33, 105},
    {"A", 9, 184, 24, 33, 105},
    {"B", 11, 216, 24, 33, 105},
    {"C#", 1, 48, 32, 17, 57},
    {"D#", 3, 80, 32, 17, 57},
    {"F#", 6, 144, 32, 17, 57},
    {"G#", 8, 176, 32, 17, 57},
    {"A#", 10, 208, 32, 17, 57},
}};

}  // namespace velmora::test
