#include "main/qt/KeyTranslation.h"

#include <QChar>
#include <string_view>

#include "main/qt/X11.h"

namespace velmora {

namespace {

// A letter of another script than the Latin one: what a letter key gives
// with a Cyrillic, Greek, Hebrew, ... group active. Qt names such a key by
// its (upper-case) character.
bool IsNonLatinLetter(int qtKey) {
  if (qtKey <= 0x7F || qtKey > 0x10FFFF) return false;
  const auto c = static_cast<char32_t>(qtKey);
  return QChar::isLetter(c) && QChar::script(c) != QChar::Script_Latin && QChar::script(c) != QChar::Script_Common &&
         QChar::script(c) != QChar::Script_Inherited;
}

}  // namespace

char LatinLetterByPlace(std::uint32_t keycode) {
  // X11 key codes are the evdev codes plus 8: Q W E ... from 24, A S D ...
  // from 38, Z X C ... from 52.
  struct TRow {
    std::uint32_t First;
    std::string_view Letters;
  };
  for (const TRow row : {TRow{24, "QWERTYUIOP"}, TRow{38, "ASDFGHJKL"}, TRow{52, "ZXCVBNM"}})
    if (keycode >= row.First && keycode < row.First + row.Letters.size()) return row.Letters[keycode - row.First];
  return 0;
}

char LatinLetterOfKey(std::uint32_t keycode) {
  if (const char letter = LatinLetterInKeymap(keycode)) return letter;
  return LatinLetterByPlace(keycode);
}

std::uint16_t VirtualKeyOf(int qtKey, Qt::KeyboardModifiers modifiers, std::uint32_t nativeScanCode) {
  if (nativeScanCode != 0 && IsNonLatinLetter(qtKey))
    return static_cast<std::uint16_t>(LatinLetterOfKey(nativeScanCode));
  const std::uint16_t code = VirtualKeyOf(qtKey, modifiers);
  // Greek puts a semicolon on the key of Q: a letter key all the same.
  if (code == 0 && nativeScanCode != 0 && LatinLetterByPlace(nativeScanCode) != 0 && KeymapHasNoLatinLetter())
    return static_cast<std::uint16_t>(LatinLetterByPlace(nativeScanCode));
  return code;
}

std::uint16_t VirtualKeyOf(int qtKey, Qt::KeyboardModifiers modifiers) {
  // Letters by their key, whatever Shift or Caps Lock make of the character.
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return static_cast<std::uint16_t>(qtKey);
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) {
    const int digit = qtKey - Qt::Key_0;
    return static_cast<std::uint16_t>((modifiers & Qt::KeypadModifier) ? 0x60 + digit : '0' + digit);
  }
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return static_cast<std::uint16_t>(112 + (qtKey - Qt::Key_F1));
  const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
  switch (qtKey) {
    case Qt::Key_Escape: return kVkEscape;
    case Qt::Key_PageUp: return kVkPrior;
    case Qt::Key_PageDown: return kVkNext;
    case Qt::Key_Insert: return kVkInsert;
    // The main block's plus key is the one that carries "+": alone it gives
    // "+" on some layouts and "=" on others (US), with Shift the other one.
    case Qt::Key_Plus: return keypad ? kVkAdd : kVkOemPlus;
    case Qt::Key_Equal: return kVkOemPlus;
    case Qt::Key_Minus: return keypad ? kVkSubtract : kVkOemMinus;
    case Qt::Key_Underscore: return kVkOemMinus;
    case Qt::Key_Asterisk: return keypad ? 106 : 0;
    case Qt::Key_Slash: return keypad ? 111 : 0;
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: return 9;
    case Qt::Key_Return: return 13;
    case Qt::Key_Enter: return 13;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    case Qt::Key_Space: return 32;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Delete: return 46;
    default: return 0;
  }
}

TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers) {
  TShiftState state;
  if (modifiers.testFlag(Qt::ShiftModifier)) state = state | ssShift;
  if (modifiers.testFlag(Qt::ControlModifier)) state = state | ssCtrl;
  if (modifiers.testFlag(Qt::AltModifier)) state = state | ssAlt;
  // AltGr is Ctrl+Alt, as on Windows.
  if (modifiers.testFlag(Qt::GroupSwitchModifier)) state = state | ssCtrl | ssAlt;
  // Meta/Super makes a combination that nothing accepts. The keypad flag is
  // not a modifier here.
  if (modifiers.testFlag(Qt::MetaModifier)) state = state | ssOther;
  return state;
}

}  // namespace velmora
