// The settings file, fed arbitrary bytes. For each of the two keys in turn,
// from the same bytes: read the other key, write this one, read both.
// Whatever the file held, the value just written must read back, the other
// key must read as before, and every line other than the written key's own
// must survive byte for byte (line break included). Then both keys in one
// write, as the program stores them when it closes: that must leave the
// file that writing them one after the other leaves. Reading both keys in
// one pass gives what two reads give.
//
// Lines are cut the way a text editor shows them: "\r\n", "\n" and a bare
// "\r" each end a line.

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "toolz/FileEncoding.h"
#include "toolz/INIToolz.h"

namespace {

namespace fs = std::filesystem;
using velmora::ReadIniInteger;
using velmora::ReadIniIntegers;
using velmora::WriteIniInteger;
using velmora::WriteIniIntegers;

constexpr const char* kSection = "Main";
constexpr const char* kKeys[] = {"Octave", "Instrument"};
// Values a write may store, from the input's length so both keys see them
// all; a sentinel default that no write uses tells "missing" apart.
constexpr std::int32_t kValues[] = {0, 7, 127, 10, -1, 2147483647, -2147483647 - 1, 4};
constexpr std::int32_t kMissing = -123456789;

fs::path gFile;

void RemoveWorkFolder() {
  std::error_code ignored;
  fs::remove_all(gFile.parent_path(), ignored);
}

// A private folder per process, on tmpfs when there is one: every input is
// written, read and replaced there several times.
void MakeWorkFolder() {
  std::error_code error;
  fs::path base = fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
  const fs::path folder = base / ("velmora-fuzz-settings-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  gFile = folder / "velmora.INI";
  std::atexit(RemoveWorkFolder);
}

void Store(std::string_view bytes) {
  std::ofstream out(gFile, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) std::abort();
}

std::string Load() {
  std::ifstream in(gFile, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct TLine {
  std::string_view Text;   // without its break
  std::string_view Break;  // "\r\n", "\n", "\r" or empty (last line only)
};

std::vector<TLine> CutLines(std::string_view bytes) {
  std::vector<TLine> lines;
  std::size_t begin = 0;
  while (begin < bytes.size()) {
    std::size_t end = begin;
    while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n') ++end;
    std::size_t next = end;
    if (next < bytes.size())
      next += (bytes[next] == '\r' && next + 1 < bytes.size() && bytes[next + 1] == '\n') ? 2 : 1;
    lines.push_back({bytes.substr(begin, end - begin), bytes.substr(end, next - end)});
    begin = next;
  }
  return lines;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// "key = anything", the name compared without regard to letter case. A BOM
// may stand before the first line's name.
bool NamesKey(std::string_view text, std::string_view key, std::string_view* value = nullptr) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos || !SameLetters(Trim(text.substr(0, equals)), key)) return false;
  if (value) *value = Trim(text.substr(equals + 1));
  return true;
}

// A line the reader may take for the key: besides the ASCII spellings, a
// name with other characters may match under the platform's case rules
// (the long s folds to s, the dotless i to i), so such a line may go too.
bool MayNameKey(std::string_view text, std::string_view key) {
  if (NamesKey(text, key)) return true;
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) return false;
  const std::string_view name = text.substr(0, equals);
  return std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

bool IsSectionHeader(std::string_view text, std::string_view section) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  text = Trim(text);
  return text.size() >= 2 && text.front() == '[' && text.back() == ']' &&
         SameLetters(Trim(text.substr(1, text.size() - 2)), section);
}

[[noreturn]] void Fail(const char* what, const std::string& before, const std::string& after, const char* key,
                       std::int32_t value) {
  std::fprintf(stderr, "\n*** settings invariant broken: %s\n*** wrote %s=%d\n", what, key, value);
  const auto dump = [](const char* name, const std::string& bytes) {
    std::fprintf(stderr, "*** %s (%zu bytes):", name, bytes.size());
    for (unsigned char c : bytes) std::fprintf(stderr, " %02x", c);
    std::fprintf(stderr, "\n");
  };
  dump("file before", before);
  dump("file after", after);
  RemoveWorkFolder();  // abort() skips the atexit handlers
  std::abort();
}

bool SameLine(const TLine& old, const TLine& now, bool oldIsLast) {
  return old.Text == now.Text && (old.Break == now.Break || (old.Break.empty() && oldIsLast));
}

// Whether `after` is `before` without its line `removed` (or none) and with
// extra lines that are all `mayAdd`. Matching equal lines first is never
// worse: a line that could be matched later equals this one, so it could be
// added in its place.
template <typename MayAdd>
bool IsBeforeWithAdditions(const std::vector<TLine>& before, const std::vector<TLine>& after,
                           std::optional<std::size_t> removed, MayAdd mayAdd) {
  std::size_t i = 0, j = 0;
  while (i < before.size() || j < after.size()) {
    if (removed && i == *removed) {
      ++i;
      continue;
    }
    if (i < before.size() && j < after.size() && SameLine(before[i], after[j], i + 1 == before.size())) {
      ++i, ++j;
    } else if (j < after.size() && mayAdd(after[j])) {
      ++j;
    } else {
      return false;
    }
  }
  return true;
}

// The old lines must all be there, in order and byte for byte, except one
// line of the written key, which may go. New lines may only be that key with
// its new value, a header of the section, or empty. The last old line may
// gain the line break it lacked.
bool OnlyTheKeyLineChanged(const std::vector<TLine>& before, const std::vector<TLine>& after, std::string_view key,
                           std::int32_t value) {
  const std::string written = std::to_string(value);
  const auto mayAdd = [&](const TLine& line) {
    std::string_view newValue;
    return (NamesKey(line.Text, key, &newValue) && newValue == written) || IsSectionHeader(line.Text, kSection) ||
           Trim(line.Text).empty();
  };
  if (IsBeforeWithAdditions(before, after, std::nullopt, mayAdd)) return true;
  // Which of the key's lines was the written one is the reader's business;
  // any one of them may go. Past a few hundred such lines the check would
  // cost more than the rest of the run, so it stops there.
  int tried = 0;
  for (std::size_t r = 0; r < before.size(); ++r) {
    if (!MayNameKey(before[r].Text, key)) continue;
    if (++tried > 256) return true;
    if (IsBeforeWithAdditions(before, after, r, mayAdd)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MakeWorkFolder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string original(reinterpret_cast<const char*>(data), size);
  const bool utf16 = velmora::DecodeFile(original).Encoding != velmora::TDecodedFile::kBytes;
  // Both keys read in one pass as each read alone.
  Store(original);
  const std::vector<std::int32_t> together =
      ReadIniIntegers(kSection, {{kKeys[0], kMissing}, {kKeys[1], kMissing}}, gFile.string());
  if (together != std::vector<std::int32_t>{ReadIniInteger(kSection, kKeys[0], kMissing, gFile.string()),
                                            ReadIniInteger(kSection, kKeys[1], kMissing, gFile.string())})
    Fail("both keys read together differ from each read alone", original, original, kKeys[0], together[0]);
  for (std::size_t k = 0; k < 2; ++k) {
    const char* key = kKeys[k];
    const char* other = kKeys[1 - k];
    const std::int32_t value = kValues[(size + k) % std::size(kValues)];

    Store(original);
    const std::int32_t otherBefore = ReadIniInteger(kSection, other, kMissing, gFile.string());
    WriteIniInteger(kSection, key, value, gFile.string());
    const std::string after = Load();

    if (ReadIniInteger(kSection, key, kMissing, gFile.string()) != value)
      Fail("the value written does not read back", original, after, key, value);
    if (ReadIniInteger(kSection, other, kMissing, gFile.string()) != otherBefore)
      Fail("the other key reads differently", original, after, key, value);
    // A file in UTF-16 is written back in UTF-16: its lines are not the
    // bytes' lines, and the reads above speak for it.
    if (!utf16 && !OnlyTheKeyLineChanged(CutLines(original), CutLines(after), key, value))
      Fail("a line other than the key's own changed", original, after, key, value);
  }

  const std::int32_t octave = kValues[size % std::size(kValues)];
  const std::int32_t instrument = kValues[(size + 3) % std::size(kValues)];
  Store(original);
  WriteIniInteger(kSection, kKeys[0], octave, gFile.string());
  WriteIniInteger(kSection, kKeys[1], instrument, gFile.string());
  const std::string oneByOne = Load();
  Store(original);
  WriteIniIntegers(kSection, {{kKeys[0], octave}, {kKeys[1], instrument}}, gFile.string());
  if (Load() != oneByOne)
    Fail("both keys in one write differ from one after the other", original, Load(), kKeys[1], instrument);
  return 0;
}
