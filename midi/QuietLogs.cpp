/*
 * Replaces the message handlers of FluidSynth, GLib, ALSA and JACK with functions that do nothing.
 * The handlers belong to the process, not to one output, so each function installs its own behind
 * a once_flag, and later or simultaneous calls change nothing. A call silences only what its
 * library reports afterwards, so it belongs before the library's first use.
 */
#include "midi/QuietLogs.h"

#include <fluidsynth.h>
#include <glib.h>

#include <initializer_list>
#include <mutex>

#if defined(VELMORA_HAVE_JACK)
#include <jack/jack.h>
#endif
#if defined(__linux__)
#include <dlfcn.h>
#endif

namespace velmora::midi {

namespace {

void DropMessage(int, const char*, void*) {}

void DropGLibMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

#if defined(__linux__)
void DropAlsaMessage(const char*, int, const char*, int, const char*, ...) {}
#endif

#if defined(VELMORA_HAVE_JACK)
void DropJackMessage(const char*) {}
#endif

}  // namespace

void QuietFluidSynth() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int level : {FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG}) {
      fluid_set_log_function(level, DropMessage, nullptr);
    }
    // G_LOG_LEVEL_ERROR is left out: GLib treats it as fatal.
    const auto levels = static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE |
                                                    G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG);
    // GLib keeps handlers per domain; null stands for messages logged without one.
    for (const gchar* domain : {static_cast<const gchar*>(nullptr), "libInstPatch"}) {
      g_log_set_handler(domain, levels, DropGLibMessage, nullptr);
    }
  });
}

void QuietAlsa() {
#if defined(__linux__)
  // libasound is already in the process through FluidSynth or RtMidi, so
  // its handler is looked up rather than linked.
  using THandler = void (*)(const char*, int, const char*, int, const char*, ...);
  using TSetHandler = int (*)(THandler);
  static std::once_flag once;
  std::call_once(once, [] {
    // Where no loaded library exports the symbol, nothing is installed and the next call does not
    // look again.
    if (void* symbol = dlsym(RTLD_DEFAULT, "snd_lib_error_set_handler")) {
      reinterpret_cast<TSetHandler>(symbol)(DropAlsaMessage);
    }
  });
#endif
}

void QuietJack() {
#if defined(VELMORA_HAVE_JACK)
  static std::once_flag once;
  std::call_once(once, [] {
    jack_set_error_function(DropJackMessage);
    jack_set_info_function(DropJackMessage);
  });
#endif
}

}  // namespace velmora::midi
