// What lies between a SoundFont file and FluidSynth, fed arbitrary bytes as
// the font: the embedded synthesizer's output as the program makes it
// (TFluidSynthOutput, offline: no stream), whose thread has FluidSynth read
// the file and reads a preset's samples when it is first chosen. Per input,
// as at start-up, an instrument is chosen and a key held before the font is
// in; then instruments of both banks (one of them the input's last byte) and
// the drum kit are chosen on several channels, notes rendered, and the
// output closed.
//
// Whatever the file holds: the load ends, the output takes every message
// and renders, closing lets go of every file it opened (the target counts
// its file descriptors), and nothing reads or writes outside its memory (the
// sanitizers). FluidSynth's own leaks on some broken fonts are left to
// tests/sanitizers/lsan-font.supp.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <system_error>
#include <vector>

#include "midi/ShortMessage.h"
#include "midi/synth/FluidSynthOutput.h"

namespace {

namespace fs = std::filesystem;
using velmora::midi::PackShortMsg;
using velmora::midi::TFluidSynthOptions;
using velmora::midi::TFluidSynthOutput;

fs::path gFile;

void RemoveWorkFolder() {
  std::error_code ignored;
  fs::remove_all(gFile.parent_path(), ignored);
}

// The file descriptors the process holds: a font file left open holds one.
int OpenDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

std::uint32_t Message(std::uint8_t status, int data1, int data2 = 0) {
  return PackShortMsg(status, static_cast<std::uint8_t>(data1 & 0x7F), static_cast<std::uint8_t>(data2 & 0x7F));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::error_code error;
  const fs::path base = fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
  const fs::path folder = base / ("velmora-fuzz-font-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  gFile = folder / "font.sf2";
  std::atexit(RemoveWorkFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(gFile, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) std::abort();
  }
  const int descriptors = OpenDescriptors();
  {
    std::promise<void> sent;
    std::shared_future<void> early = sent.get_future().share();
    TFluidSynthOptions options;
    options.StartAudioDriver = false;
    options.BeforeFontLoad = [early] { early.wait(); };
    TFluidSynthOutput output(gFile.string(), options);
    output.Open();
    // Before the font is in: an instrument, and a key held.
    output.ShortMsg(Message(0xC0, 19));
    output.ShortMsg(Message(0x90, 60, 127));
    sent.set_value();
    output.WaitUntilLoaded();
    const int programs[][2] = {{0, size > 0 ? data[size - 1] : 0}, {0, 0}, {1, 73}, {9, 0}, {2, 127}};
    std::vector<float> left(256), right(256);
    for (const auto& [channel, program] : programs) {
      const auto status = static_cast<std::uint8_t>(channel);
      output.ShortMsg(Message(0xC0 | status, program));
      output.ShortMsg(Message(0x90 | status, 36, 100));
      output.ShortMsg(Message(0x90 | status, 64, 127));
      output.Render(left.data(), right.data(), 256);
      output.ShortMsg(Message(0x80 | status, 64, 127));
    }
    output.ShortMsg(Message(0x80, 60, 127));
    output.Render(left.data(), right.data(), 64);
    output.Close();
  }
  if (OpenDescriptors() != descriptors) {
    std::fprintf(stderr, "\n*** the output left a file open\n");
    std::abort();
  }
  return 0;
}
