#include "midi/synth/LoaderHeap.h"

// Any C library header defines __GLIBC__.
#include <cstdlib>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#endif

namespace velmora::midi {

#if defined(__linux__) && defined(__GLIBC__)
namespace {

// glibc's heaps for threads other than the first are reservations of this
// size, aligned to it, of which only the used part is readable and
// writable. They grow by unprotecting the rest a page at a time: a huge page
// never fits at the top, where the new blocks are, and every step is a
// system call (thousands of them for a large font).
constexpr std::uintptr_t kThreadHeapBytes = std::uintptr_t{64} << 20;
// Grown once by this much, the heap takes a huge page wherever it is first
// touched and never unprotects page by page again below it; what is never
// touched still costs no memory. It is grown with one block, and glibc
// takes no block of 32 MiB or more from a heap.
constexpr std::size_t kGrowOnceBytes = std::size_t{30} << 20;
constexpr int kLargestHeapBlock = 32 << 20;
// Blocks up to this size come from the heap rather than mappings of their
// own, which would again be faulted in one small page at a time.
constexpr int kHeapBlocksUpTo = 8 << 20;
constexpr std::size_t kProbeBytes = 4096;

struct TMapping {
  std::uintptr_t Start = 0;
  std::uintptr_t End = 0;
  std::string Permissions;
  bool Anonymous = false;
};

bool ParseMapping(const std::string& line, TMapping& mapping) {
  char permissions[8] = {};
  unsigned long long offset = 0;
  unsigned long long inode = 0;
  std::uintmax_t start = 0;
  std::uintmax_t end = 0;
  int nameAt = 0;
  if (std::sscanf(line.c_str(), "%jx-%jx %7s %llx %*s %llu %n", &start, &end, permissions, &offset, &inode, &nameAt) <
      5) {
    return false;
  }
  const std::string name = nameAt > 0 ? line.substr(static_cast<std::size_t>(nameAt)) : std::string();
  mapping.Start = static_cast<std::uintptr_t>(start);
  mapping.End = static_cast<std::uintptr_t>(end);
  mapping.Permissions = permissions;
  // Newer C libraries name their heaps "[anon: glibc: ...]".
  mapping.Anonymous = inode == 0 && (name.empty() || name.rfind("[anon:", 0) == 0);
  return true;
}

// True when [start, start + kThreadHeapBytes) is a thread heap as glibc lays
// it out: one anonymous writable mapping from its start, and the reserved
// rest (if any) right behind it, inaccessible.
bool IsThreadHeap(std::uintptr_t start) {
  std::ifstream maps("/proc/self/maps");
  const std::uintptr_t end = start + kThreadHeapBytes;
  std::string line;
  TMapping used;
  while (std::getline(maps, line)) {
    TMapping mapping;
    if (!ParseMapping(line, mapping) || mapping.End <= start) continue;
    if (used.End == 0) {
      if (mapping.Start != start || mapping.Permissions != "rw-p" || !mapping.Anonymous || mapping.End > end) {
        return false;
      }
      used = mapping;
      if (used.End == end) return true;
      continue;
    }
    return mapping.Start == used.End && mapping.End == end && mapping.Permissions == "---p" && mapping.Anonymous;
  }
  return false;
}

}  // namespace

bool HugePagesOnRequest() {
  std::ifstream file("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  std::getline(file, modes);
  return modes.find("[always]") != std::string::npos || modes.find("[madvise]") != std::string::npos;
}

bool UseHugePagesForThreadHeap() {
  if (!HugePagesOnRequest()) return false;
  // Too large for the per-thread cache, which may hold blocks of other
  // threads' heaps: this one comes from the thread's own.
  void* probe = std::malloc(kProbeBytes);
  if (probe == nullptr) return false;
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(probe) & ~(kThreadHeapBytes - 1);
  const bool heap = IsThreadHeap(start);
  std::free(probe);
  if (!heap) return false;
  if (madvise(reinterpret_cast<void*>(start), kThreadHeapBytes, MADV_HUGEPAGE) != 0) return false;
  // The C library itself unprotects the space for one large block, and
  // remembers it: given back, it stays writable.
  mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
  void* volatile grown = std::malloc(kGrowOnceBytes);
  std::free(grown);
  mallopt(M_MMAP_THRESHOLD, kHeapBlocksUpTo);
  return true;
}

#else

bool HugePagesOnRequest() { return false; }
bool UseHugePagesForThreadHeap() { return false; }

#endif

}  // namespace velmora::midi
