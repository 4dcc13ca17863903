#include "midi/synth/LoaderHeap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/InChild.h"

namespace velmora::midi {
namespace {

struct TRegion {
  bool Found = false;
  std::string Permissions;
  std::uintmax_t Bytes = 0;
  bool HugePages = false;  // "hg" among the mapping's VmFlags
};

// The mapping of this process that holds `address`, from /proc/self/smaps.
TRegion RegionOf(const void* address) {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  TRegion region;
  bool inside = false;
  while (std::getline(smaps, line)) {
    std::uintmax_t start = 0;
    std::uintmax_t end = 0;
    char permissions[8] = {};
    if (std::sscanf(line.c_str(), "%jx-%jx %7s", &start, &end, permissions) == 3) {
      if (inside) break;
      inside = at >= start && at < end;
      if (inside) {
        region.Found = true;
        region.Permissions = permissions;
        region.Bytes = end - start;
      }
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      std::istringstream flags(line.substr(8));
      std::string flag;
      while (flags >> flag) region.HugePages = region.HugePages || flag == "hg";
    }
  }
  return region;
}

// What a fresh thread sees of its heap before and after the call, and of a
// block of a megabyte it allocates afterwards (which would otherwise get a
// mapping of its own).
struct TThreadResult {
  bool Changed = false;
  TRegion Small;
  TRegion Large;
};

TThreadResult OnNewThread() {
  TThreadResult result;
  std::thread([&result] {
    result.Changed = UseHugePagesForThreadHeap();
    void* small = std::malloc(64);
    void* large = std::malloc(1 << 20);
    result.Small = RegionOf(small);
    result.Large = RegionOf(large);
    std::free(large);
    std::free(small);
  }).join();
  return result;
}

TEST(LoaderHeap, ThreadHeapTakesHugePagesAndKeepsLargeBlocks) {
  if (test::kAddressSanitizer) GTEST_SKIP() << "a sanitizer's allocator has no glibc thread heaps";
  if (!HugePagesOnRequest()) GTEST_SKIP() << "this system offers no transparent huge pages";
  const TThreadResult result = OnNewThread();
  ASSERT_TRUE(result.Changed);
  ASSERT_TRUE(result.Small.Found);
  EXPECT_TRUE(result.Small.HugePages);
  EXPECT_EQ(result.Small.Permissions, "rw-p");
  // Grown a page at a time, every new page would cost a system call and
  // would never be part of a huge page.
  EXPECT_GE(result.Small.Bytes, std::uintmax_t{16} << 20) << "the heap was not grown ahead";
  ASSERT_TRUE(result.Large.Found);
  EXPECT_TRUE(result.Large.HugePages) << "a 1 MiB block got a mapping of its own";
}

TEST(LoaderHeap, FirstThreadsHeapIsLeftAlone) {
  void* block = std::malloc(64);
  const TRegion before = RegionOf(block);
  EXPECT_FALSE(UseHugePagesForThreadHeap());
  const TRegion after = RegionOf(block);
  std::free(block);
  ASSERT_TRUE(after.Found);
  EXPECT_EQ(after.HugePages, before.HugePages);
  EXPECT_EQ(after.Permissions, before.Permissions);
}

}  // namespace
}  // namespace velmora::midi
