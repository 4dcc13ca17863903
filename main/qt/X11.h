#pragma once
// Everything the Qt window asks of an X server, in one place: the keyboard
// (through Xlib's XKB), the window's events and the clipboard (through xcb).
// Where the window runs on no X server (Wayland, offscreen) or the program
// was built without Xlib or xcb, each call answers as told, without asking.

#include <QByteArray>

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>

#include "main/qt/SelectionReader.h"
#include "toolz/Toolz.h"

namespace velmora {

// --- Keyboard ---------------------------------------------------------------

// Under X11 a held key repeats as release/press pairs, and Qt cannot always
// tell such a release from a real one (it only looks at events already read).
// Asks the X server for repeated presses alone, so a held key gives exactly
// one release. Does nothing on other platforms, Wayland included, where Qt
// makes the repeats itself and marks each of them as one.
void UseDetectableAutoRepeat();

// The X11 key codes held down at this moment, asked of the X server; none
// where the window system cannot tell (Wayland, offscreen).
std::optional<std::bitset<256>> KeysHeldNow();

// The Latin letter ('A' to 'Z') that the key with this X11 key code carries
// in the first Latin group of the keymap; 0 for a key that carries none, or
// without an X server. Asks the server each time: this only runs for keys
// of a non-Latin group, and a keymap cached here would miss a later
// setxkbmap.
char LatinLetterInKeymap(std::uint32_t keycode);
// Whether no key of any group carries a Latin letter (Greek or Russian
// alone); false without an X server.
bool KeymapHasNoLatinLetter();

// --- The window's events ------------------------------------------------------

// Whether a window's native event is X11's focus-in: it comes whenever the
// focus returns, also when it was away too briefly for the toolkit to make a
// focus change of it.
bool IsX11FocusIn(const QByteArray& eventType, const void* message);
// Whether it is X11's focus-out of the window itself, to another window or
// to a grab such as an open menu's: the toolkit tells of it only once the
// focus has stayed away for a while, or not at all.
bool IsX11FocusOut(const QByteArray& eventType, const void* message);
// Whether a window's native event says that the X window `window` was
// destroyed (by another X client: xdotool windowclose, a misbehaving window
// manager).
bool IsX11DestroyOf(const QByteArray& eventType, const void* message, std::uintptr_t window);

// --- Clipboard ----------------------------------------------------------------
//
// The X11 clipboard's plain text, read on a connection of its own: the
// owner's bytes exactly as it gives them, up to the first zero byte, with
// no conversion on the way. Bounded in time and memory as
// SelectionReader.h says.

// The text as bytes, or with each byte widened to one character (as
// WidenText does, without holding the bytes beside the text).
TX11ClipboardRead ReadX11Clipboard(std::string& text, const TX11ClipboardOptions& options = {});
TX11ClipboardRead ReadX11Clipboard(Text& text, const TX11ClipboardOptions& options = {});

}  // namespace velmora
