#pragma once
// Settings in an INI file, with the semantics of the classic profile
// functions: section and key names match without regard to letter case,
// blanks around names and values are ignored, a value is read up to 2047
// characters. A write changes only its own line and replaces the file
// atomically. Every failure is swallowed: a read gives its default, a write
// gives up.

#include <cstdint>
#include <optional>
#include <string>

namespace velmora {

// The running executable's full path with its extension replaced by ".INI"
// (appended when the file name has none): /opt/velmora/velmora gives
// /opt/velmora/velmora.INI.
std::string SettingsPath();

// The extension rule alone, for any path.
std::string SettingsPathFor(const std::string& executablePath);

// Full path of the running executable.
std::string ExecutablePath();

// The raw text stored under section/key, if any. An empty file name stands
// for SettingsPath().
std::optional<std::string> ReadIniString(const std::string& section, const std::string& key,
                                         const std::string& fileName);

std::int32_t ReadIniInteger(const std::string& section, const std::string& key,
                            std::int32_t fallback, const std::string& fileName);

void WriteIniInteger(const std::string& section, const std::string& key, std::int32_t value,
                     const std::string& fileName);

}  // namespace velmora
