#pragma once
// Qt ends the program with an abort, and a core file, when its platform
// finds no display to open (no DISPLAY or WAYLAND_DISPLAY, a server that does
// not answer, a QT_QPA_PLATFORM that cannot start). Which display Qt tries
// depends on more than the environment can tell beforehand (the session
// type, the default Wayland socket, the plugins installed), so its own
// verdict is taken: while a TPlatformStart lives, that abort becomes one
// line on stderr and exit status 1. Qt's other messages of the start are
// held back until it has succeeded, so that a failed start says one thing.

#include <string>

namespace velmora {

class TPlatformStart {
 public:
  TPlatformStart();
  ~TPlatformStart();
  TPlatformStart(const TPlatformStart&) = delete;
  TPlatformStart& operator=(const TPlatformStart&) = delete;

  // The platform is open: Qt's messages go out as usual again, the held ones
  // first.
  void Succeeded();

 private:
  bool open_ = true;
};

// The line printed when there is no display, in the language chosen by
// `swedish`.
std::string NoDisplayText(bool swedish);

}  // namespace velmora
