// Velmora: a one-octave MIDI keyboard for the desktop.

#include <QApplication>
#include <cstdlib>

#include "main/Application.h"
#include "main/CommandLine.h"
#include "main/qt/CloseRequests.h"
#include "main/qt/PlatformStart.h"
#include "main/qt/TfrmMain.h"
#include "main/qt/X11.h"
#include "toolz/Toolz.h"

int main(int argc, char* argv[]) {
  // --help and --version answer without a display.
  if (const auto status = velmora::AnswerInfoRequest(argc, argv)) return *status;
  // Never start a JACK server behind the user's back.
  setenv("JACK_NO_START_SERVER", "1", 1);

  // The command line is the program's own: Qt would take its options
  // (-style, -title, -reverse, ...) out of it, so it gets none of them.
  std::vector<velmora::Text> arguments;
  for (int i = 0; i < argc; ++i) arguments.push_back(QString::fromLocal8Bit(argv[i]).toStdU16String());
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};

  // The language rule reads it, also for the line that says there is no
  // display.
  velmora::SetCommandLine(std::move(arguments));
  velmora::TPlatformStart platformStart;
  QApplication app(qtArgc, qtArgv);
  platformStart.Succeeded();
  velmora::UseDetectableAutoRepeat();

  velmora::Application.Title = u"Velmora 1.0";
  velmora::TfrmMain frmMain;
  const velmora::TCloseRequests closeRequests(frmMain);
  frmMain.show();
  return app.exec();
  // frmMain is destroyed here, which stores the settings and closes MIDI.
}
