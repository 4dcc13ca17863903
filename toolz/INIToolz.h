#pragma once
// Settings in an INI file. Section and key names match without regard to
// letter case, blanks around names and values are ignored, one pair of
// matching quotes around a value is dropped, a value is read up to 2047
// characters: files that people edit by hand read as they expect. A line
// ends at LF, CRLF or a lone CR. A file saved as UTF-16, with its byte-order
// mark or without, is read and written in UTF-16 (FileEncoding.h). A write changes only its own lines and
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

#include "toolz/SettingsPath.h"

namespace velmora {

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
