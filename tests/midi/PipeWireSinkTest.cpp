// Where a PipeWire cycle's frames go, for buffers of every shape a graph can
// hand out, without a server.

#include "midi/synth/sinks/PipeWireSink.h"

#include <gtest/gtest.h>
#include <spa/buffer/buffer.h>

#include <cstdint>
#include <ostream>
#include <vector>

namespace velmora::midi {
namespace {

// A frame is two 32-bit floats, 8 bytes.
constexpr std::uint32_t kFrameBytes = 2 * sizeof(float);

struct TPlaneCase {
  const char* Name;
  std::uint32_t Planes;  // 0 or 1
  bool Memory;
  bool Chunk;
  std::uint32_t MaxBytes;
  // Zero sets no limit: the frame count then comes from MaxBytes alone, as 8192 / 8 = 1024.
  std::uint64_t Requested;
  bool Usable;
  // Compared only when Usable is true.
  std::uint32_t Frames;
};

void PrintTo(const TPlaneCase& row, std::ostream* out) { *out << row.Name; }

class PipeWireSinkPlane : public testing::TestWithParam<TPlaneCase> {};

TEST_P(PipeWireSinkPlane, RendersOnlyIntoMemoryThatIsThere) {
  const TPlaneCase& row = GetParam();
  // The extra float makes up for the division rounding down, so the memory covers all of MaxBytes:
  // 7 bytes give 7 / 4 + 1 = 2 floats. It also keeps the vector from being empty.
  std::vector<float> memory(row.MaxBytes / sizeof(float) + 1);
  spa_chunk chunk{};
  spa_data data{};
  data.maxsize = row.MaxBytes;
  data.data = row.Memory ? memory.data() : nullptr;
  data.chunk = row.Chunk ? &chunk : nullptr;
  spa_buffer buffer{};
  buffer.n_datas = row.Planes;
  buffer.datas = row.Planes > 0 ? &data : nullptr;

  const TOutputPlane plane = OutputPlaneOf(buffer, row.Requested);
  if (!row.Usable) {
    EXPECT_EQ(plane.Plane, nullptr);
    return;
  }
  EXPECT_EQ(plane.Plane, &data);
  EXPECT_EQ(plane.Frames, row.Frames);
  // Guards the memory bound separately from the table, so a wrong Frames value in a row cannot
  // hide an overrun.
  EXPECT_LE(plane.Frames * kFrameBytes, row.MaxBytes);
}

constexpr std::uint32_t kBytes = 1024 * kFrameBytes;

// Asking for 4096 frames of a plane that holds 1024 gives 1024. A plane of 7 bytes holds no whole
// frame, yet it still counts as usable, with 0 frames.
INSTANTIATE_TEST_SUITE_P(Buffers, PipeWireSinkPlane,
                         testing::Values(TPlaneCase{"NoPlanes", 0, true, true, kBytes, 256, false, 0},
                                         TPlaneCase{"PlaneWithoutMemory", 1, false, true, kBytes, 256, false, 0},
                                         TPlaneCase{"PlaneWithoutChunk", 1, true, false, kBytes, 256, false, 0},
                                         TPlaneCase{"AsManyAsAsked", 1, true, true, kBytes, 256, true, 256},
                                         TPlaneCase{"NothingAsked", 1, true, true, kBytes, 0, true, 1024},
                                         TPlaneCase{"MoreAskedThanFits", 1, true, true, kBytes, 4096, true, 1024},
                                         TPlaneCase{"PartOfAFrame", 1, true, true, kFrameBytes - 1, 1, true, 0}),
                         [](const testing::TestParamInfo<TPlaneCase>& row) { return row.param.Name; });

}  // namespace
}  // namespace velmora::midi
