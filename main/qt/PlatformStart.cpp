#include "main/qt/PlatformStart.h"

#include <QString>
#include <QtGlobal>

#include <unistd.h>

#include <cstdio>
#include <utility>
#include <vector>

#include "toolz/Toolz.h"

namespace velmora {

namespace {

struct THeldMessage {
  QtMsgType Type;
  // Qt's categories, files and functions are literals that live as long as
  // the program.
  const char* File;
  int Line;
  const char* Function;
  const char* Category;
  QString Message;
};

std::vector<THeldMessage> gHeld;
QtMessageHandler gPrevious = nullptr;

void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtFatalMsg) {
    gHeld.push_back({type, context.file, context.line, context.function, context.category, message});
    return;
  }
  // Qt aborts once this returns. Nothing of the program has started yet, so
  // it ends here, without running exit handlers in the middle of Qt's own
  // start.
  const std::string text = NoDisplayText(IsSwedish());
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(nullptr);
  ::_exit(1);
}

}  // namespace

std::string NoDisplayText(bool swedish) {
  if (swedish)
    return "velmora: ingen sk\u00e4rm att \u00f6ppna f\u00f6nstret p\u00e5 (DISPLAY, WAYLAND_DISPLAY); "
           "velmora --help visar flaggorna\n";
  return "velmora: no display to open the window on (DISPLAY, WAYLAND_DISPLAY); velmora --help lists the options\n";
}

TPlatformStart::TPlatformStart() { gPrevious = qInstallMessageHandler(HoldMessage); }

TPlatformStart::~TPlatformStart() { Succeeded(); }

void TPlatformStart::Succeeded() {
  if (!open_) return;
  open_ = false;
  qInstallMessageHandler(gPrevious);
  for (const THeldMessage& held : std::exchange(gHeld, {})) {
    const QMessageLogContext context(held.File, held.Line, held.Function, held.Category);
    qt_message_output(held.Type, context, held.Message);
  }
}

}  // namespace velmora
