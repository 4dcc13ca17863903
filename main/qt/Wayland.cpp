/*
 * Decides whether the window must draw its own title bar, by listing the globals of the compositor
 * that Qt is already connected to. One roundtrip on a private queue runs the registry callbacks,
 * which set a flag on the caller's stack, so the answer is ready on return and nothing stays
 * registered. Builds without Wayland get a stub.
 */
#include "main/qt/Wayland.h"

#include <QGuiApplication>

#if defined(VELMORA_HAVE_WAYLAND)
#include <qpa/qplatformnativeinterface.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstring>
#endif

namespace velmora {

#if defined(VELMORA_HAVE_WAYLAND)
namespace {

void OnGlobal(void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
  if (std::strcmp(interface, "zxdg_decoration_manager_v1") == 0) *static_cast<bool*>(data) = true;
}

// libwayland aborts on a null listener entry, so this event needs a function too.
void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}

constexpr wl_registry_listener kRegistryListener{OnGlobal, OnGlobalRemove};

}  // namespace

bool WindowNeedsOwnTitleBar() {
  if (QGuiApplication::platformName() != QLatin1String("wayland")) return false;
  QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
  auto* display = native ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display")) : nullptr;
  if (display == nullptr) return false;
  // Asked on a queue of our own, so none of Qt's events is read here.
  wl_event_queue* queue = wl_display_create_queue(display);
  auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
  // The registry inherits this queue from the wrapper, which leaves the display's own queue as Qt
  // set it.
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
  wl_registry* registry = wl_display_get_registry(wrapper);
  bool decorates = false;
  wl_registry_add_listener(registry, &kRegistryListener, &decorates);
  const bool answered = wl_display_roundtrip_queue(display, queue) >= 0;
  wl_registry_destroy(registry);
  wl_proxy_wrapper_destroy(wrapper);
  wl_event_queue_destroy(queue);
  // A failed roundtrip also leaves the flag false, so it is told apart here and answers false.
  return answered && !decorates;
}

#else

bool WindowNeedsOwnTitleBar() { return false; }

#endif

}  // namespace velmora
