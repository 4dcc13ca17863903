// Helper of audio.sh: what an instrument change costs the thread that sends
// it (the window's thread, or a song's), with a given SoundFont.
//
//   velmora_synth_probe SOUNDFONT [OTHER_SOUNDFONT...]
//   velmora_synth_probe --first SOUNDFONT   one open to ready, as a program's
//                                           first: "wall_ms cpu_ms"
//   velmora_synth_probe --levels SOUNDFONT  at FluidSynth's default gain,
//                                           the program's and a louder one:
//                                           the peak of one piano note in
//                                           dBFS, and on how many of the 128
//                                           presets a four-note chord at full
//                                           velocity clips
//   SYNTH_COLD=1 velmora_synth_probe ...   the same with the first font's
//                                           pages dropped from the page cache
//                                           before every change, as after a
//                                           reboot
//
// First, what creating the synthesizer costs with the program's polyphony
// and with FluidSynth's default. Then, per SoundFont: from Open() to the
// moment a note can sound (the font read and channel 1's instrument in
// memory), as wall time and as CPU time of the process (the caller waits
// meanwhile, so it is the CPU the synthesizer's thread needed: on a busy
// machine the wall time also holds the time it waited for a core). The
// audio stream is left out.
//
// Then, with the first SoundFont, per program change followed at once by a
// note (jumps as a song makes them, steps as Page Down makes them) and per
// note alone: the time the sends took on the caller's thread ("caller",
// wall and the thread's CPU time), and the time until the note is rendered
// ("note ready": the samples read meanwhile on the synthesizer's own
// thread); and for each kind their median and worst. For comparison, "in
// place" is what the same change costs when FluidSynth reads the samples on
// the caller's thread, as a plain fluid_synth_program_change does with
// dynamic sample loading.
#include <fcntl.h>
#include <fluidsynth.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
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

// Only this file's pages, which nobody else has mapped or written.
void DropFromPageCache(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  close(fd);
}

// The loudest sample of a second after the notes, at `gain`.
float PeakOf(fluid_synth_t* synth, int program, std::initializer_list<int> notes) {
  fluid_synth_program_change(synth, 0, program);
  for (int note : notes) fluid_synth_noteon(synth, 0, note, 127);
  std::vector<float> left(48000), right(48000);
  fluid_synth_write_float(synth, 48000, left.data(), 0, 1, right.data(), 0, 1);
  for (int note : notes) fluid_synth_noteoff(synth, 0, note);
  fluid_synth_all_sounds_off(synth, 0);
  fluid_synth_write_float(synth, 4800, left.data(), 0, 1, right.data(), 0, 1);
  float peak = 0.0f;
  for (std::size_t i = 0; i < 48000; ++i) peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
  return peak;
}

int Levels(const char* font) {
  for (const double gain : {0.2, 0.6, 0.8}) {
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", 48000);
    fluid_settings_setnum(settings, "synth.gain", gain);
    fluid_synth_t* synth = new_fluid_synth(settings);
    if (fluid_synth_sfload(synth, font, 1) == FLUID_FAILED) return 1;
    const float piano = PeakOf(synth, 0, {69});
    int clipping = 0;
    for (int program = 0; program < 128; ++program) clipping += PeakOf(synth, program, {60, 64, 67, 72}) > 1.0f;
    std::printf("gain %.1f: piano A4 at %.1f dBFS peak; a four-note chord clips on %d of 128 presets\n", gain,
                20.0 * std::log10(piano), clipping);
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: velmora_synth_probe SOUNDFONT [OTHER_SOUNDFONT...]\n");
    return 2;
  }
  if (argc == 3 && std::string(argv[1]) == "--levels") return Levels(argv[2]);
  if (argc == 3 && std::string(argv[1]) == "--first") {
    velmora::midi::TFluidSynthOptions offline;
    offline.StartAudioDriver = false;
    velmora::midi::TFluidSynthOutput output(argv[2], offline);
    const double cpuStart = ProcessCpuMs();
    const auto start = TClock::now();
    output.Open();
    if (!output.WaitUntilLoaded()) return 1;
    std::printf("%.2f %.2f\n", Ms(TClock::now() - start), ProcessCpuMs() - cpuStart);
    return 0;
  }
  const std::string font = argv[1];
  {
    // The synthesizer's polyphony against FluidSynth's default, in turns.
    std::vector<double> times[2];
    for (int run = 0; run < 40; ++run) {
      const int polyphony = run % 2 ? 256 : 128;
      fluid_settings_t* settings = new_fluid_settings();
      fluid_settings_setint(settings, "synth.polyphony", polyphony);
      const auto start = TClock::now();
      fluid_synth_t* synth = new_fluid_synth(settings);
      times[run % 2].push_back(Ms(TClock::now() - start));
      delete_fluid_synth(synth);
      delete_fluid_settings(settings);
    }
    for (auto& list : times) std::sort(list.begin(), list.end());
    std::printf("creating the synthesizer, median of 20: polyphony 128 %.2f ms, 256 (FluidSynth's default) %.2f ms\n\n",
                times[0][10], times[1][10]);
  }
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
  // Jumps as a song's #I= makes them, then steps as Page Down makes them
  // through guitars, pianos and strings, 0.5 s apart like a user's presses,
  // then notes alone, 0.2 s apart.
  struct TChange {
    const char* Kind;
    int Program;  // -1: a note alone
    int PauseMs;
  };
  const std::vector<TChange> changes = {
      {"jump", 40, 50},  {"jump", 48, 50},  {"jump", 73, 50},  {"jump", 19, 50},  {"jump", 56, 50},  {"jump", 24, 50},
      {"step", 25, 500}, {"step", 26, 500}, {"step", 27, 500}, {"step", 28, 500}, {"step", 27, 500}, {"step", 26, 500},
      {"jump", 0, 500},  {"step", 1, 500},  {"step", 2, 500},  {"step", 3, 500},  {"step", 4, 500},  {"jump", 47, 500},
      {"step", 48, 500}, {"step", 49, 500}, {"step", 50, 500}, {"step", 51, 500}, {"step", 50, 500}, {"step", 49, 500},
      {"note", -1, 200}, {"note", -1, 200}, {"note", -1, 200}, {"note", -1, 200}, {"note", -1, 200}, {"note", -1, 200}};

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
  std::printf("%-6s %-8s %-10s %-14s %-14s %-14s\n", "kind", "program", "caller ms", "caller cpu ms", "note ready ms",
              "in place ms");
  struct TFigures {
    std::vector<double> Caller, Ready, InPlace;
  };
  std::map<std::string, TFigures> figures;
  const bool cold = std::getenv("SYNTH_COLD") != nullptr;
  for (const TChange& change : changes) {
    std::this_thread::sleep_for(std::chrono::milliseconds(change.PauseMs));
    if (cold) DropFromPageCache(font);
    // The plain synthesizer first: it pays for reading the file, the output
    // then finds it in the page cache, which favours neither caller figure.
    const auto plainStart = TClock::now();
    if (change.Program >= 0) fluid_synth_program_change(plain, 0, change.Program);
    const auto plainEnd = TClock::now();
    const double cpuStart = ThreadCpuMs();
    const auto start = TClock::now();
    if (change.Program >= 0) output.ShortMsg(0xC0u | static_cast<std::uint32_t>(change.Program) << 8);
    output.ShortMsg(0x7F3C90u);
    const auto sent = TClock::now();
    const double cpu = ThreadCpuMs() - cpuStart;
    output.Render(left.data(), right.data(), 64);  // waits until the note is in
    const auto ready = TClock::now();
    output.ShortMsg(0x7F3C80u);
    std::printf("%-6s %-8d %-10.3f %-14.3f %-14.1f %-14.1f\n", change.Kind, change.Program, Ms(sent - start), cpu,
                Ms(ready - start), Ms(plainEnd - plainStart));
    TFigures& kind = figures[change.Kind];
    kind.Caller.push_back(Ms(sent - start));
    kind.Ready.push_back(Ms(ready - start));
    kind.InPlace.push_back(Ms(plainEnd - plainStart));
  }
  const auto medianAndWorst = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return std::to_string(median).substr(0, 6) + " / " + std::to_string(values.back()).substr(0, 6);
  };
  std::printf("\n%-6s %-20s %-20s %-20s   (median / worst, ms)\n", "kind", "caller", "note ready", "in place");
  for (const char* kind : {"jump", "step", "note"}) {
    const TFigures& f = figures[kind];
    std::printf("%-6s %-20s %-20s %-20s\n", kind, medianAndWorst(f.Caller).c_str(), medianAndWorst(f.Ready).c_str(),
                medianAndWorst(f.InPlace).c_str());
  }
  delete_fluid_synth(plain);
  delete_fluid_settings(settings);
  return 0;
}
