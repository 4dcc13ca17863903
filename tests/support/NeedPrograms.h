#pragma once
// A test that needs a program the build itself does not (a server such as
// jackd or Xvfb) is skipped where that program is missing, as in a
// distribution's build chroot. The full test command installs every such
// program and sets VELMORA_REQUIRE_TOOLS=1: there a missing one fails the
// test instead, so that a skip never hides a test that should have run.
//   VELMORA_NEED_PROGRAMS("jackd", "jack_lsp");  // in a test or its SetUp

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>

namespace velmora::test {

// The programs of names that are not in PATH, separated by blanks.
inline std::string MissingPrograms(std::initializer_list<std::string_view> names) {
  const char* path = std::getenv("PATH");
  std::string missing;
  for (const std::string_view name : names) {
    bool found = false;
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (!found && std::getline(dirs, dir, ':')) {
      found = !dir.empty() && access((dir + "/" + std::string(name)).c_str(), X_OK) == 0;
    }
    if (!found) missing += (missing.empty() ? "" : " ") + std::string(name);
  }
  return missing;
}

inline bool ProgramsRequired() {
  const char* required = std::getenv("VELMORA_REQUIRE_TOOLS");
  return required != nullptr && *required != '\0' && std::string_view(required) != "0";
}

}  // namespace velmora::test

#define VELMORA_NEED_PROGRAMS(...)                                                                     \
  do {                                                                                                 \
    const std::string velmoraMissing = ::velmora::test::MissingPrograms({__VA_ARGS__});                \
    if (!velmoraMissing.empty()) {                                                                     \
      if (::velmora::test::ProgramsRequired()) {                                                       \
        FAIL() << "missing " << velmoraMissing                                                         \
               << " (scripts/setup.sh installs it); VELMORA_REQUIRE_TOOLS asks for every test to run"; \
      }                                                                                                \
      GTEST_SKIP() << "missing " << velmoraMissing << " (scripts/setup.sh installs it)";               \
    }                                                                                                  \
  } while (false)
