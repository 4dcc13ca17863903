// Helper of audio.sh: what an instrument change costs the thread that sends
// it (the window's thread, or a song's), with a given SoundFont.
//
//   velmora_synth_probe SOUNDFONT [OTHER_SOUNDFONT...]
//
// First, per SoundFont: from Open() to the moment a note can sound (the
// font read and channel 1's instrument in memory), as wall time and as CPU
// time of the process (the caller waits meanwhile, so it is the CPU the
// synthesizer's thread needed: on a busy machine the wall time also holds
// the time it waited for a core). The audio stream is left out.
//
// Then, with the first SoundFont:
// Prints, per program change: the time ShortMsg took on the caller's thread
// ("caller", wall and the thread's CPU time), and the time until a note sent right after it is rendered
// ("note ready": the samples read meanwhile on the synthesizer's own
// thread). For comparison, "in place" is what the same change costs when
// FluidSynth reads the samples on the caller's thread, as a plain
// fluid_synth_program_change does with dynamic sample loading.
#include <fluidsynth.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "midi/synth/FluidSynthOutput.h"

namespace {

using TClock = std::chrono::steady_clock;
double Ms(TClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// CPU time of the calling thread: on a busy machine the wall time of a call
// also holds the time the thread waited for a core.
double CpuMs(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}
double ThreadCpuMs() { return CpuMs(CLOCK_THREAD_CPUTIME_ID); }
double ProcessCpuMs() { return CpuMs(CLOCK_PROCESS_CPUTIME_ID); }

void Quiet(int, const char*, void*) {}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: velmora_synth_probe SOUNDFONT [OTHER_SOUNDFONT...]\n");
    return 2;
  }
  const std::string font = argv[1];
  std::printf("%-44s %-10s %-10s\n", "open to ready, median of 5", "wall ms", "cpu ms");
  for (int i = 1; i < argc; ++i) {
    std::vector<double> walls, cpus;
    for (int run = 0; run < 5; ++run) {
      velmora::midi::TFluidSynthOptions offline;
      offline.StartAudioDriver = false;
      velmora::midi::TFluidSynthOutput output(argv[i], offline);
      const double cpuStart = ProcessCpuMs();
      const auto start = TClock::now();
      output.Open();
      if (!output.WaitUntilLoaded()) {
        std::fprintf(stderr, "cannot load %s\n", argv[i]);
        return 1;
      }
      walls.push_back(Ms(TClock::now() - start));
      cpus.push_back(ProcessCpuMs() - cpuStart);
    }
    std::sort(walls.begin(), walls.end());
    std::sort(cpus.begin(), cpus.end());
    std::printf("%-44s %-10.1f %-10.1f\n", argv[i], walls[2], cpus[2]);
  }
  std::printf("\n");
  // Jumps as a song's #I= makes them, then steps as Page Down makes them,
  // 0.5 s apart like a user's presses.
  struct TChange {
    int Program;
    int PauseMs;
  };
  const std::vector<TChange> changes = {{40, 50},  {48, 50},  {73, 50},  {19, 50},  {56, 50},  {24, 50},
                                        {25, 500}, {26, 500}, {27, 500}, {28, 500}, {27, 500}, {26, 500}};

  velmora::midi::TFluidSynthOptions options;
  options.StartAudioDriver = false;
  velmora::midi::TFluidSynthOutput output(font, options);
  output.Open();
  if (!output.WaitUntilLoaded()) {
    std::fprintf(stderr, "cannot load %s\n", font.c_str());
    return 1;
  }
  for (int i = 0; i < 16; ++i) fluid_set_log_function(i < 5 ? i : 0, Quiet, nullptr);
  fluid_settings_t* settings = new_fluid_settings();
  fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
  fluid_synth_t* plain = new_fluid_synth(settings);
  fluid_synth_sfload(plain, font.c_str(), 1);

  std::vector<float> left(64), right(64);
  std::printf("%-8s %-10s %-14s %-14s %-14s\n", "program", "caller ms", "caller cpu ms", "note ready ms",
              "in place ms");
  double worstCaller = 0, worstCallerCpu = 0, worstInPlace = 0;
  for (const TChange& change : changes) {
    std::this_thread::sleep_for(std::chrono::milliseconds(change.PauseMs));
    // The plain synthesizer first: it pays for reading the file, the output
    // then finds it in the page cache, which favours neither caller figure.
    const auto plainStart = TClock::now();
    fluid_synth_program_change(plain, 0, change.Program);
    const auto plainEnd = TClock::now();
    const double cpuStart = ThreadCpuMs();
    const auto start = TClock::now();
    output.ShortMsg(0xC0u | static_cast<std::uint32_t>(change.Program) << 8);
    output.ShortMsg(0x7F3C90u);
    const auto sent = TClock::now();
    const double cpu = ThreadCpuMs() - cpuStart;
    output.Render(left.data(), right.data(), 64);  // waits until the note is in
    const auto ready = TClock::now();
    output.ShortMsg(0x7F3C80u);
    std::printf("%-8d %-10.3f %-14.3f %-14.1f %-14.1f\n", change.Program, Ms(sent - start), cpu, Ms(ready - start),
                Ms(plainEnd - plainStart));
    worstCaller = std::max(worstCaller, Ms(sent - start));
    worstCallerCpu = std::max(worstCallerCpu, cpu);
    worstInPlace = std::max(worstInPlace, Ms(plainEnd - plainStart));
  }
  std::printf("worst: caller %.3f ms (cpu %.3f ms), in place %.1f ms\n", worstCaller, worstCallerCpu, worstInPlace);
  delete_fluid_synth(plain);
  delete_fluid_settings(settings);
  return 0;
}
