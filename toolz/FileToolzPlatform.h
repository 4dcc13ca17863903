#pragma once
// What the two platform parts of FileToolz.h share: posix/FileToolz.cpp and
// win32/FileToolz.cpp.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::files {

// A copy that holds the lock longer than this is stuck; its settings win and
// ours are not written, rather than the close hanging.
inline constexpr auto kLockWait = std::chrono::seconds(5);

inline constexpr std::size_t kReadChunk = 64 * 1024;

// Temporary files are named <target>.tmp<pid>-<n>: the process that made one
// can be told from its name, so a killed save's leftover can be removed.
inline constexpr std::string_view kTemporaryInfix = ".tmp";

// ".tmp<processId>-<n>", n counting the temporary files of this process.
std::string TemporarySuffix(unsigned long processId);

}  // namespace velmora::files
