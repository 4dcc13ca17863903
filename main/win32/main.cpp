// Velmora for Windows: a one-octave MIDI keyboard in a native window.

#include <string>
#include <vector>

#include "main/Application.h"
#include "main/CommandLine.h"
#include "main/OutputList.h"
#include "main/Texts.h"
#include "main/win32/FormToolz.h"
#include "main/win32/TfrmMain.h"
#include "midi/Outputs.h"
#include "toolz/INIToolz.h"
#include "toolz/Toolz.h"
#include "toolz/win32/Win32.h"

#include <shellapi.h>  // after windows.h, which it needs

namespace {

// The parameters as the platform splits them (blanks separate, double
// quotes group); the first is the executable's full path.
std::vector<velmora::Text> CommandLineArguments() {
  std::vector<velmora::Text> arguments;
  int count = 0;
  if (LPWSTR* split = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 0; i < count; ++i) arguments.emplace_back(reinterpret_cast<const char16_t*>(split[i]));
    LocalFree(split);
  }
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  const velmora::Text executable(reinterpret_cast<const char16_t*>(path.c_str()), path.size());
  if (arguments.empty()) {
    arguments.push_back(executable);
  } else {
    arguments[0] = executable;
  }
  return arguments;
}

// Writes text for the user where it can be read: to the standard handle
// where the program was given one (a file or a pipe), else to the console
// of the program that started it, if any, for as long as the write takes: a
// window program has no console of its own. Whether all of it was written.
bool WriteForUser(DWORD which, const std::string& text) {
  HANDLE out = GetStdHandle(which);
  bool attached = false;
  if (out == nullptr || out == INVALID_HANDLE_VALUE) {
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return false;
    attached = true;
    out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, 0, nullptr);
  }
  bool written = false;
  if (out != INVALID_HANDLE_VALUE) {
    DWORD mode = 0;
    DWORD done = 0;
    if (GetConsoleMode(out, &mode)) {
      // A console shows UTF-16 whatever its code page, and starts a line at
      // a line feed.
      const velmora::Text wide = velmora::FromUtf8(text);
      written =
          WriteConsoleW(out, wide.c_str(), static_cast<DWORD>(wide.size()), &done, nullptr) && done == wide.size();
    } else {
      // A file or a pipe gets the platform's line ends.
      std::string lines;
      for (char c : text) lines += c == '\n' ? std::string("\r\n") : std::string(1, c);
      written = WriteFile(out, lines.data(), static_cast<DWORD>(lines.size()), &done, nullptr) && done == lines.size();
    }
  }
  if (attached) {
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    FreeConsole();
  }
  return written;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
  const std::vector<velmora::Text> arguments = CommandLineArguments();
  velmora::SetCommandLine(arguments);
  // Answered without a window, in the console the program was started from.
  if (velmora::ListOutputsAsked(arguments)) {
    const std::string list = velmora::OutputListText(velmora::midi::ListPortInputs(), velmora::IsSwedish());
    return WriteForUser(STD_OUTPUT_HANDLE, list) ? 0 : 1;
  }
  velmora::Application.Title = velmora::kTitle.Swedish;
  {
    // Where the notes go is the program's choice; the window plays into it.
    // --output=VALUE stands in for the settings file's Output in this run.
    velmora::midi::TMidiSettings midi = velmora::midi::ReadMidiSettings(velmora::SettingsPath());
    if (const auto output = velmora::OutputOption(arguments))
      midi.Output = velmora::midi::ParseOutputChoice(velmora::ToUtf8(*output));
    const auto tell = [](const std::string& line) { WriteForUser(STD_ERROR_HANDLE, line + "\n"); };
    velmora::TfrmMain frmMain(instance, velmora::midi::CreateOutput(midi, tell), {}, midi);
    frmMain.Show(showCommand);
    while (velmora::HandleMessage()) {
    }
    // frmMain goes here, which stores the settings and closes MIDI.
  }
  return 0;
}
