#pragma once
// Settings in an INI file. Section and key names match without regard to
// letter case, blanks around names and values are ignored, one pair of
// matching quotes around a value is dropped, a value is read up to 2047
// characters: files that people edit by hand read as they expect. A line
// ends at LF, CRLF or a lone CR. A file saved as UTF-16 with its byte-order
// mark is read and written in UTF-16. A write changes only its own lines and
// replaces the file atomically, under a lock shared by every copy of the
// program. Only a regular file of bounded size is read or replaced. Every
// failure is swallowed: a read gives its default, a write gives up and
// leaves the old file as it was.
//
// Needs only the standard library and the platform's file calls.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
// relative XDG_CONFIG_HOME; empty when no home folder is known.
std::string UserSettingsPath();

// The extension rule alone, for any path: the executable's full path with
// its extension replaced by ".INI" (appended when the file name has none):
// /opt/velmora/velmora gives /opt/velmora/velmora.INI.
std::string SettingsPathFor(const std::string& executablePath);

// Full path of the running executable.
std::string ExecutablePath();

// The raw text stored under section/key, if any. An empty file name stands
// for SettingsPath().
std::optional<std::string> ReadIniString(const std::string& section, const std::string& key,
                                         const std::string& fileName);

// Several keys of one section, read in one pass over the file.
std::vector<std::optional<std::string>> ReadIniStrings(const std::string& section, const std::vector<std::string>& keys,
                                                       const std::string& fileName);

std::int32_t ReadIniInteger(const std::string& section, const std::string& key, std::int32_t fallback,
                            const std::string& fileName);

// Several keys of one section with their fallbacks, in one pass.
std::vector<std::int32_t> ReadIniIntegers(const std::string& section,
                                          const std::vector<std::pair<std::string, std::int32_t>>& keys,
                                          const std::string& fileName);

void WriteIniInteger(const std::string& section, const std::string& key, std::int32_t value,
                     const std::string& fileName);

// Several keys of one section in a single replace of the file, so another
// copy writing at the same moment never leaves half of each.
void WriteIniIntegers(const std::string& section, const std::vector<std::pair<std::string, std::int32_t>>& values,
                      const std::string& fileName);

}  // namespace velmora
