// Velmora: a one-octave MIDI keyboard for the desktop.

#include <QApplication>
#include <cstdlib>
#include <optional>

#include "main/Application.h"
#include "main/CommandLine.h"
#include "main/OutputList.h"
#include "main/Texts.h"
#include "main/qt/CloseRequests.h"
#include "main/qt/PlatformStart.h"
#include "main/qt/TfrmMain.h"
#include "main/qt/X11.h"
#include "midi/Outputs.h"
#include "toolz/INIToolz.h"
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
  // --list-outputs answers without a display too: it asks the MIDI systems
  // alone.
  if (velmora::ListOutputsAsked(arguments)) {
    velmora::SetCommandLine(arguments);
    return velmora::WriteAnswer(velmora::OutputListText(velmora::midi::ListPortInputs(), velmora::IsSwedish()), stdout);
  }
  const std::optional<velmora::Text> outputOption = velmora::OutputOption(arguments);
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};

  // The language rule reads it, also for the line that says there is no
  // display.
  velmora::SetCommandLine(std::move(arguments));
  velmora::TPlatformStart platformStart;
  QApplication app(qtArgc, qtArgv);
  platformStart.Succeeded();
  velmora::UseDetectableAutoRepeat();

  velmora::Application.Title = velmora::kTitle.Swedish;
  // Where the notes go is the program's choice; the window plays into it.
  // --output=VALUE stands in for the settings file's Output in this run.
  velmora::midi::TMidiSettings midi = velmora::midi::ReadMidiSettings(velmora::SettingsPath());
  if (outputOption) midi.Output = velmora::midi::ParseOutputChoice(velmora::ToUtf8(*outputOption));
  velmora::TfrmMain frmMain(velmora::midi::CreateOutput(midi), {}, midi);
  const velmora::TCloseRequests closeRequests(frmMain);
  frmMain.show();
  return app.exec();
  // frmMain is destroyed here, which stores the settings and closes MIDI.
}
