#pragma once
// The twelve on-screen keys as plain data: geometry, tag and colours. The
// window draws them; the note engine only changes their brush colour.

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

namespace velmora {

// Colours as $00BBGGRR values.
using TColor = std::uint32_t;
inline constexpr TColor clWhite = 0x00FFFFFF;
inline constexpr TColor clBlack = 0x00000000;
inline constexpr TColor PressedWhiteKeyColor = 0x00CCFFFF;  // pale yellow
inline constexpr TColor PressedBlackKeyColor = 0x0099CCCC;  // greyish olive

constexpr int RedOf(TColor c) { return static_cast<int>(c & 0xFF); }
constexpr int GreenOf(TColor c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int BlueOf(TColor c) { return static_cast<int>((c >> 16) & 0xFF); }

struct TKeyLayout {
  std::string_view Name;  // "C", "C#", ...
  int Tag;                // semitone above the octave's C
  int Left, Top, Width, Height;
  bool Black;
};

// In creation order, which is also the stacking order from bottom to top:
// black keys above white ones, and of two neighbouring white keys the right
// one covers the pixel column they share.
inline constexpr std::array<TKeyLayout, 12> kKeyLayouts{{
    {"C", 0, 24, 24, 33, 105, false},
    {"D", 2, 56, 24, 33, 105, false},
    {"E", 4, 88, 24, 33, 105, false},
    {"F", 5, 120, 24, 33, 105, false},
    {"G", 7, 152, 24, 33, 105, false},
    {"A", 9, 184, 24, 33, 105, false},
    {"B", 11, 216, 24, 33, 105, false},
    {"C#", 1, 48, 32, 17, 57, true},
    {"D#", 3, 80, 32, 17, 57, true},
    {"F#", 6, 144, 32, 17, 57, true},
    {"G#", 8, 176, 32, 17, 57, true},
    {"A#", 10, 208, 32, 17, 57, true},
}};

class TShape {
 public:
  explicit TShape(const TKeyLayout& layout) : Layout(layout), brushColor_(IdleColor()) {}
  TShape(const TShape&) = delete;
  TShape& operator=(const TShape&) = delete;

  const TKeyLayout& Layout;
  int Tag() const { return Layout.Tag; }
  std::string_view Name() const { return Layout.Name; }
  bool IsBlack() const { return Layout.Black; }
  TColor IdleColor() const { return Layout.Black ? clBlack : clWhite; }
  TColor PressedColor() const { return Layout.Black ? PressedBlackKeyColor : PressedWhiteKeyColor; }
  TColor PenColor() const { return Layout.Black ? clWhite : clBlack; }

  TColor BrushColor() const { return brushColor_; }
  // Tells OnChange only when the colour really changes: repainting the same
  // colour (auto-repeat) is invisible anyway.
  void SetBrushColor(TColor color) {
    if (color == brushColor_) return;
    brushColor_ = color;
    if (OnChange) OnChange(*this);
  }

  std::function<void(const TShape&)> OnChange;

 private:
  TColor brushColor_;
};

}  // namespace velmora
