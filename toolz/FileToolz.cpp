// The platform-free part of FileToolz.h; the rest lies in posix/ and win32/.

#include <string>

#include "toolz/FileToolzPlatform.h"

namespace velmora::files {

namespace {

unsigned gTemporaryCounter = 0;

}  // namespace

std::string TemporarySuffix(unsigned long processId) {
  return std::string(kTemporaryInfix) + std::to_string(processId) + "-" + std::to_string(gTemporaryCounter++);
}

}  // namespace velmora::files
