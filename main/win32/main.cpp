// Velmora for Windows: a one-octave MIDI keyboard in a native window.

#include <string>
#include <vector>

#include "main/Application.h"
#include "main/Texts.h"
#include "main/win32/FormToolz.h"
#include "main/win32/TfrmMain.h"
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

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
  velmora::SetCommandLine(CommandLineArguments());
  velmora::Application.Title = velmora::kTitle.Swedish;
  {
    velmora::TfrmMain frmMain(instance);
    frmMain.Show(showCommand);
    while (velmora::HandleMessage()) {
    }
    // frmMain goes here, which stores the settings and closes MIDI.
  }
  return 0;
}
