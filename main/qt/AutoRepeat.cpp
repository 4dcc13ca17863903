#include "main/qt/AutoRepeat.h"

#include <QGuiApplication>

#if defined(VELMORA_HAVE_X11)
#include <X11/XKBlib.h>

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

}  // namespace velmora
