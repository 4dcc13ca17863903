/*
 * Runs a file reader through one scripted chain of seeks and reads, comparing each result,
 * position and byte with what the file holds, and then checks what it refuses to open. The fixture
 * writes a patterned file whose byte at any offset can be computed, so no copy of the contents is
 * kept. The steps share one open file, so each starts where the one before left it, and their
 * order matters. Sizes are written in terms of the reader's buffer size, which keeps the boundary
 * cases on the boundary if that size changes.
 */
#include "midi/synth/FontFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace velmora::midi {
namespace {

constexpr std::int64_t kBuffer = TFontFile::kBufferBytes;
// Long enough for reads that cross the buffer's end and for one past it.
constexpr std::int64_t kFileBytes = 3 * kBuffer + 123;

// The pattern repeats only every 251 bytes, as 7 and 251 have no common factor. Data taken from a
// wrong offset therefore differs in every byte unless the error is a multiple of 251.
char ByteAt(std::int64_t at) { return static_cast<char>(at * 7 % 251); }

class FontFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test runs going on at the same time from sharing a file.
    path_ = std::filesystem::temp_directory_path() / ("velmora-fontfile-" + std::to_string(getpid()));
    // The stream is local, so it is flushed and closed before the test body opens the file.
    std::ofstream out(path_, std::ios::binary);
    for (std::int64_t at = 0; at < kFileBytes; ++at) out.put(ByteAt(at));
  }
  void TearDown() override { std::filesystem::remove(path_); }

  std::filesystem::path path_;
};

// One step: a seek (when Origin >= 0), then a read of Count bytes (when
// Count >= 0), and where the file is afterwards.
struct TStep {
  const char* What;
  int Origin;
  std::int64_t Offset;
  std::int64_t Count;
  bool Succeeds;
  // Checked after failures too: a failed seek leaves the old position, a failed read the one its
  // seek reached.
  std::int64_t PositionAfter;
};

constexpr int kNoSeek = -1;
constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();

TEST_F(FontFileTest, ReadsAndSeeksLikeTheFile) {
  // The third step, for example, goes from 112 by 1000 to 1112 and reads 8 bytes, which ends at
  // 1120.
  const TStep steps[] = {
      {"small read at the start", kNoSeek, 0, 12, true, 12},
      {"next read from the buffer", kNoSeek, 0, 100, true, 112},
      {"forward seek inside the buffer", SEEK_CUR, 1000, 8, true, 1120},
      {"back to the start", SEEK_SET, 0, 4, true, 4},
      {"read across the buffer's end", SEEK_SET, kBuffer - 10, 20, true, kBuffer + 10},
      {"back to just before what is buffered", SEEK_CUR, -30, 4, true, kBuffer - 16},
      {"large read straight to the caller", SEEK_SET, 5, kBuffer + 7, true, kBuffer + 12},
      {"small read after a large one", kNoSeek, 0, 3, true, kBuffer + 15},
      {"last bytes of the file", SEEK_END, -10, 10, true, kFileBytes},
      {"read at the end fails", kNoSeek, 0, 1, false, kFileBytes},
      {"read past the end fails and stays", SEEK_END, -10, 11, false, kFileBytes - 10},
      {"large read past the end fails", SEEK_SET, kFileBytes - kBuffer, kBuffer + 1, false, kFileBytes - kBuffer},
      {"seek before the start fails and stays", SEEK_CUR, -(kFileBytes - kBuffer) - 1, -1, false, kFileBytes - kBuffer},
      {"seek to before the start from the end", SEEK_END, -kFileBytes - 1, -1, false, kFileBytes - kBuffer},
      {"seek past the end is allowed", SEEK_END, 100, -1, true, kFileBytes + 100},
      {"but reading there fails", kNoSeek, 0, 1, false, kFileBytes + 100},
      {"an unknown origin fails", 42, 0, -1, false, kFileBytes + 100},
      {"a seek beyond the largest position fails and stays", SEEK_END, kLargest, -1, false, kFileBytes + 100},
      {"so does one from the current position", SEEK_CUR, kLargest - kFileBytes, -1, false, kFileBytes + 100},
      {"the largest position from the start is allowed", SEEK_SET, kLargest, -1, true, kLargest},
      {"but reading there fails", kNoSeek, 0, 1, false, kLargest},
      {"and nothing is beyond it", SEEK_CUR, 1, -1, false, kLargest},
      {"nothing read is no failure", SEEK_SET, 7, 0, true, 7},
  };
  const std::unique_ptr<TFontFile> file = TFontFile::Open(path_.c_str());
  ASSERT_NE(file, nullptr);
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.What);
    bool succeeded = true;
    if (step.Origin != kNoSeek) succeeded = file->Seek(step.Offset, step.Origin);
    const std::int64_t from = file->Tell();
    // A Count of -1 has to become 0 here, as the cast would turn it into an enormous size.
    std::vector<char> got(static_cast<std::size_t>(std::max<std::int64_t>(step.Count, 0)), '\0');
    if (succeeded && step.Count >= 0) succeeded = file->Read(got.data(), step.Count);
    EXPECT_EQ(succeeded, step.Succeeds);
    EXPECT_EQ(file->Tell(), step.PositionAfter);
    if (succeeded && step.Count > 0) {
      // Mismatches are counted so that a bad read reports one failure and not one for each byte.
      std::int64_t wrong = 0;
      for (std::int64_t i = 0; i < step.Count; ++i) wrong += got[static_cast<std::size_t>(i)] != ByteAt(from + i);
      EXPECT_EQ(wrong, 0) << "bytes read from " << from;
    }
  }
}

TEST_F(FontFileTest, OpensOnlyRegularFiles) {
  EXPECT_NE(TFontFile::Open(path_.c_str()), nullptr);
  EXPECT_EQ(TFontFile::Open((path_.string() + ".missing").c_str()), nullptr);
  EXPECT_EQ(TFontFile::Open(std::filesystem::temp_directory_path().c_str()), nullptr);
  // A FIFO with no writer: turned down at once rather than waited on.
  const std::string fifo = path_.string() + ".fifo";
  // An assertion, because without the FIFO the next check would pass merely for a missing path.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(TFontFile::Open(fifo.c_str()), nullptr);
  std::filesystem::remove(fifo);
}

}  // namespace
}  // namespace velmora::midi
