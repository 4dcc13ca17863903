// Two copies of the program ending at the same moment, each storing its
// octave and instrument into the one settings file.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "support/TraceShell.h"
#include "toolz/INIToolz.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

// Each copy stores a pair of its own (octave k, instrument k); whichever
// ends last, the file must hold one copy's pair, never the octave of one and
// the instrument of the other, and keep its other lines.
TEST(KeyboardSettings, CopiesStoppingAtOnceLeaveThePairOfOne) {
  constexpr int kRounds = 150;
  constexpr int kCopies = 3;
  std::string dir = (fs::temp_directory_path() / "velmora-race-XXXXXX").string();
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  const std::string file = dir + "/velmora.INI";
  const auto kept = [](int value) {
    return "; kept\n[Other]\nx=1\n[Main]\nOctave=" + std::to_string(value) + "\nInstrument=" + std::to_string(value) +
           "\n[MIDI]\nOutput=none\n";
  };

  std::map<std::string, int> outcomes;
  for (int round = 0; round < kRounds; ++round) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << kept(0);
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> copies;
    for (int k = 1; k <= kCopies; ++k) {
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        ::close(gate[1]);
        THarness h(false);
        h.Engine().CurrentOctave = k;
        h.Engine().CurrentInstrument = k;
        char byte;
        // Every copy is ready; all are let go at once.
        while (::read(gate[0], &byte, 1) > 0) {
        }
        h.Keyboard.Stop(file);
        ::_exit(0);
      }
      copies.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    for (const pid_t pid : copies) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::int32_t octave = ReadIniInteger("Main", "Octave", -1, file);
    const std::int32_t instrument = ReadIniInteger("Main", "Instrument", -1, file);
    const std::string outcome = std::to_string(octave) + "/" + std::to_string(instrument);
    ++outcomes[outcome];
    if (octave != instrument || octave < 1 || octave > kCopies) {
      ADD_FAILURE() << "round " << round << ": octave " << octave << " with instrument " << instrument;
      continue;
    }
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), kept(octave)) << "round " << round;
  }
  std::string summary;
  for (const auto& [outcome, count] : outcomes) summary += outcome + ": " + std::to_string(count) + "  ";
  RecordProperty("outcomes", summary);
  std::cout << "octave/instrument left after " << kRounds << " rounds: " << summary << "\n";
  fs::remove_all(dir);
}

}  // namespace
}  // namespace velmora::test
