#pragma once
// Which settings file a copy of the program uses: beside itself, or the
// user's own.

#include <string>

namespace velmora {

// The settings file of this run: worked out at the first call (at start-up)
// and kept for the whole run, so reading and writing use the same file even
// when the program file is replaced meanwhile. ChooseSettingsPath of the
// running executable; empty when neither place is known.
std::string SettingsPath();

// Where the settings of an executable live, judged from the file system and
// the environment as they are now. An installed copy (in the folder the
// build installs programs to, or in a bin folder whose prefix holds the menu
// entry) keeps them in the user's file (UserSettingsPath), whoever runs it.
// Any other copy keeps them beside itself (SettingsPathFor), so a build
// folder, a portable folder or a stick keeps its settings with it; where that
// folder neither holds the file nor can be written, the user's file again.
// On Windows always beside the executable.
std::string ChooseSettingsPath(const std::string& executablePath);

// $XDG_CONFIG_HOME/velmora/velmora.INI, with ~/.config for an unset or
// relative XDG_CONFIG_HOME; empty when no home folder is known. Run as root,
// root's own: a HOME or XDG_CONFIG_HOME of another user's is passed over,
// for root's home from the password database (files::IsOwnFolder).
std::string UserSettingsPath();

// The extension rule alone, for any path: the executable's full path with
// its extension replaced by ".INI" (appended when the file name has none):
// /opt/velmora/velmora gives /opt/velmora/velmora.INI.
std::string SettingsPathFor(const std::string& executablePath);

// Full path of the running executable.
std::string ExecutablePath();

}  // namespace velmora
