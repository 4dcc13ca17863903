/*
 * Asks the X server about the keyboard and recognises one of its native events. The functions
 * share no state, and the two that need the display fetch it anew on each call and give up when
 * there is none.
 */
#include "main/qt/AutoRepeat.h"

#include <QGuiApplication>

#if defined(VELMORA_HAVE_X11)
#include <X11/XKBlib.h>
#include <xcb/xcb.h>

#include <QtGui/qguiapplication_platform.h>
#endif

namespace velmora {

void UseDetectableAutoRepeat() {
#if defined(VELMORA_HAVE_X11)
  // Only the xcb platform talks to an X server; under Wayland (or XWayland
  // through another plugin) the toolkit repeats keys itself.
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (x11 == nullptr) return;
  if (Display* display = x11->display()) XkbSetDetectableAutoRepeat(display, True, nullptr);
#endif
}

// No value means the keys cannot be known, which differs from an empty set, where no key is down.
std::optional<std::bitset<256>> KeysHeldNow() {
#if defined(VELMORA_HAVE_X11)
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return std::nullopt;
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  Display* display = x11 ? x11->display() : nullptr;
  if (display == nullptr) return std::nullopt;
  char keys[32] = {};
  XQueryKeymap(display, keys);
  std::bitset<256> held;
  // Eight codes share a byte, lowest bit first: code 38 is bit 6 of byte 4.
  for (std::size_t code = 0; code < held.size(); ++code)
    held[code] = (static_cast<unsigned char>(keys[code / 8]) >> (code % 8)) & 1;
  return held;
#else
  return std::nullopt;
#endif
}

bool IsX11FocusIn(const QByteArray& eventType, const void* message) {
#if defined(VELMORA_HAVE_X11)
  if (eventType != "xcb_generic_event_t" || message == nullptr) return false;
  // The top bit only marks an event sent by another client, so it is masked off: 0x89 counts as
  // 0x09.
  return (static_cast<const xcb_generic_event_t*>(message)->response_type & 0x7F) == XCB_FOCUS_IN;
#else
  (void)eventType;
  (void)message;
  return false;
#endif
}

}  // namespace velmora
