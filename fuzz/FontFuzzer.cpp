// The SoundFont reader, fed arbitrary bytes as a font file.
//
// 1. TFontFile reads the file as the bytes are: a walk of seeks and reads
//    (its steps drawn from a generator seeded with the input, with offsets
//    and counts around the file's ends, its buffer's edges and the 64-bit
//    limits) must give exactly the bytes of the input, and must fail, and
//    stay where it was, exactly where a model of a file fails.
// 2. The synthesizer loads the file through it, set up as the program sets
//    it up (samples read when a preset is first chosen), and then plays:
//    presets of the melodic banks and the drum kit are chosen on several
//    channels and notes rendered. Whatever the file holds, nothing reads or
//    writes outside its memory (the sanitizers), and letting go of the
//    synthesizer closes every file the reader opened. (FluidSynth's own
//    leaks on some broken fonts are left to tests/sanitizers/lsan-font.supp.)

#include <fluidsynth.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "midi/QuietLogs.h"
#include "midi/synth/FontFile.h"

namespace {

namespace fs = std::filesystem;
using velmora::midi::TFontFile;

constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kSmallest = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kBuffer = TFontFile::kBufferBytes;

fs::path gFile;
fluid_settings_t* gSettings = nullptr;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "\n*** SoundFont reader invariant broken: %s\n", what);
  std::abort();
}

void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

void RemoveWorkFolder() {
  std::error_code ignored;
  fs::remove_all(gFile.parent_path(), ignored);
}

// splitmix64: the walk's steps, the same for the same input.
struct TSteps {
  std::uint64_t State;
  std::uint64_t Next() {
    std::uint64_t z = (State += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::int64_t Pick(std::initializer_list<std::int64_t> values) {
    return *(values.begin() + static_cast<std::ptrdiff_t>(Next() % values.size()));
  }
};

std::uint64_t Hash(const std::uint8_t* data, std::size_t size) {
  std::uint64_t hash = 1469598103934665603ull;
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
  return hash ^ size;
}

// Adds without overflow: the sum, or nothing when it leaves int64.
bool Add(std::int64_t a, std::int64_t b, std::int64_t& sum) { return !__builtin_add_overflow(a, b, &sum); }

void WalkTheFile(const std::uint8_t* data, std::size_t size) {
  const std::unique_ptr<TFontFile> file = TFontFile::Open(gFile.c_str());
  Check(file != nullptr, "a regular file did not open");
  const auto length = static_cast<std::int64_t>(size);
  std::int64_t position = 0;
  TSteps steps{Hash(data, size)};
  std::vector<char> got;
  for (int step = 0; step < 48; ++step) {
    const std::int64_t delta = steps.Pick({0, 1, -1, 2, -2, 7, -7, 100, -100});
    if (steps.Next() % 2 == 0) {
      const int origin = static_cast<int>(steps.Next() % 4);  // SEEK_SET, SEEK_CUR, SEEK_END, or none of them
      const std::int64_t base = origin == SEEK_CUR ? position : origin == SEEK_END ? length : 0;
      const std::int64_t target = steps.Pick({0, length, kBuffer, kBuffer / 2, length / 2, kLargest, kSmallest});
      std::int64_t offset = 0;
      if (target == kLargest || target == kSmallest) {
        offset = target;
      } else if (!Add(target - base, delta, offset)) {
        offset = 0;
      }
      std::int64_t lands = 0;
      const bool expected = origin <= SEEK_END && Add(base, offset, lands) && lands >= 0;
      Check(file->Seek(offset, origin == 3 ? 42 : origin) == expected, "a seek succeeded or failed wrongly");
      if (expected) position = lands;
      Check(file->Tell() == position, "a seek moved the file elsewhere");
    } else {
      std::int64_t count = steps.Pick({0, 1, 4, 8, 46, kBuffer / 2 - 1, kBuffer / 2, kBuffer, length - position, -1});
      if (count > 0 && !Add(count, delta, count)) count = 0;
      const bool expected = count >= 0 && position <= length && count <= length - position;
      got.assign(static_cast<std::size_t>(count > 0 && expected ? count : 1), '\0');
      Check(file->Read(got.data(), count) == expected, "a read succeeded or failed wrongly");
      if (expected && count > 0) {
        Check(std::memcmp(got.data(), data + position, static_cast<std::size_t>(count)) == 0,
              "a read gave other bytes than the file's");
        position += count;
      }
      Check(file->Tell() == position, "a read moved the file elsewhere");
    }
  }
}

// The file descriptors the process holds: a font file the reader leaves
// open holds one.
int OpenDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// A synthesizer of its own per input, let go as the program lets go of it:
// deleting it frees a font it loaded, where an unload of a font still in use
// would leave the freeing to a timer of FluidSynth's.
void PlayTheFont() {
  const int descriptors = OpenDescriptors();
  fluid_synth_t* synth = new_fluid_synth(gSettings);
  if (synth == nullptr || !velmora::midi::ReadFontsThroughFontFile(synth, gSettings)) std::abort();
  if (fluid_synth_sfload(synth, gFile.c_str(), 0) != FLUID_FAILED) {
    // As the program: channel 1 first, then other channels as a song and
    // the keys reach them, the drum kit on channel 10.
    const int programs[][2] = {{0, 0}, {0, 19}, {1, 73}, {9, 0}, {0, 127}, {2, 0}};
    std::vector<float> left(256), right(256);
    for (const auto& [channel, program] : programs) {
      fluid_synth_program_change(synth, channel, program);
      fluid_synth_noteon(synth, channel, 60, 127);
      fluid_synth_noteon(synth, channel, 36, 100);
      fluid_synth_write_float(synth, 256, left.data(), 0, 1, right.data(), 0, 1);
      fluid_synth_noteoff(synth, channel, 60);
    }
  }
  delete_fluid_synth(synth);
  Check(OpenDescriptors() == descriptors, "a font file was left open");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::error_code error;
  const fs::path base = fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
  const fs::path folder = base / ("velmora-fuzz-font-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  gFile = folder / "font.sf2";
  std::atexit(RemoveWorkFolder);
  // The program keeps the terminal quiet about a font it cannot use.
  velmora::midi::QuietFluidSynth();
  gSettings = new_fluid_settings();
  fluid_settings_setint(gSettings, "synth.dynamic-sample-loading", 1);
  fluid_settings_setint(gSettings, "synth.lock-memory", 0);
  fluid_settings_setint(gSettings, "synth.polyphony", 32);
  fluid_settings_setint(gSettings, "synth.reverb.active", 0);
  fluid_settings_setint(gSettings, "synth.chorus.active", 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(gFile, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) std::abort();
  }
  WalkTheFile(data, size);
  PlayTheFont();
  return 0;
}
