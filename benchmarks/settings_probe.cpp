// One run's work on a settings file as the program does it: the start-up
// reads (the two keys of [Main], the keys of [MIDI]) and the save of both
// keys. Prints the seconds each took and the process's peak resident
// memory in KiB.
//
//   velmora_settings_probe FILE

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "toolz/INIToolz.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: velmora_settings_probe FILE\n");
    return 2;
  }
  const std::string path = argv[1];
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto stored = velmora::ReadIniIntegers("Main", {{"Octave", 4}, {"Instrument", 0}}, path);
  const auto midi = velmora::ReadIniStrings("MIDI", {"Output", "SoundFont"}, path);
  const auto read = Clock::now();
  velmora::WriteIniIntegers("Main", {{"Octave", stored[0] + 1}, {"Instrument", stored[1]}}, path);
  const auto written = Clock::now();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%.3f %.3f %ld %d\n", std::chrono::duration<double>(read - start).count(),
              std::chrono::duration<double>(written - read).count(), usage.ru_maxrss, midi[0] ? 1 : 0);
  return 0;
}
