// Velmora: a one-octave MIDI keyboard for the desktop.

#include <QApplication>
#include <cstdlib>

#include "main/Application.h"
#include "main/CommandLine.h"
#include "main/qt/AutoRepeat.h"
#include "main/qt/TfrmMain.h"
#include "toolz/Toolz.h"

int main(int argc, char* argv[]) {
  // --help and --version answer without a display.
  if (const auto status = velmora::AnswerInfoRequest(argc, argv)) return *status;
#ifndef _WIN32
  // Never start a JACK server behind the user's back.
  setenv("JACK_NO_START_SERVER", "1", 1);
#endif

  QApplication app(argc, argv);
  velmora::UseDetectableAutoRepeat();
  std::vector<velmora::Text> arguments;
  for (const QString& argument : QCoreApplication::arguments()) arguments.push_back(argument.toStdU16String());
  velmora::SetCommandLine(std::move(arguments));

  velmora::Application.Title = u"Velmora 1.0";
  velmora::TfrmMain frmMain;
  frmMain.show();
  return app.exec();
  // frmMain is destroyed here, which stores the settings and closes MIDI.
}
