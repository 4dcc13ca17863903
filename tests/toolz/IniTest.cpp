// The settings file: reads, byte-exact writes and swallowed failures.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "toolz/INIToolz.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
// The line end expected when the file has no line break to copy, such as a new or an empty one.
// Files that have line breaks keep their own style on either platform, so their expected bytes are
// spelled out in the tables.
constexpr const char* kNewLine = "\r\n";
#else
constexpr const char* kNewLine = "\n";
#endif

// Ends the last line too, since a written file is expected to close with a line break.
std::string Lines(std::initializer_list<const char*> lines) {
  std::string text;
  for (const char* line : lines) text += std::string(line) + kNewLine;
  return text;
}

// Gives each test an empty folder of its own. No settings file is made here: a test that needs one
// stores it, and the others rely on its absence. Because the folder starts empty, Entries() can
// show whether a write left anything beside the settings file.
class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    dir_ = fs::temp_directory_path() / ("velmora-ini-" + std::to_string(random()));
    // create_directory returns false for a folder that is already there, so a name that is taken
    // stops the test before its body runs.
    ASSERT_TRUE(fs::create_directory(dir_));
  }
  void TearDown() override {
    // The overload with an error code does not throw, so a folder that cannot be removed does not
    // fail a test that has passed.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // The name may hold folders of its own, and nothing is created for them.
  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

  std::string Path() const { return PathOf("velmora.INI"); }

  void Store(const std::string& bytes) const { StoreAt(Path(), bytes); }

  static void StoreAt(const std::string& path, const std::string& bytes) {
    // Binary mode keeps Windows from turning LF into CRLF, which would spoil the byte-exact
    // tables. Truncation matters because the cases of a table store to the same path one after
    // another.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.good());
  }

  // The whole file, or nothing when it does not exist.
  static std::optional<std::string> Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // The stream buffer iterators hand over raw bytes, so blanks, line breaks and zero bytes all
    // arrive. An empty file gives an empty string, which differs from the nothing of a missing
    // one.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // A set, because the directory iterator promises no order. Comparing it with the expected names
  // finds missing entries as well as extra ones.
  std::set<std::string> Entries() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

 private:
  fs::path dir_;
};

TEST_F(SettingsFile, ReadsIntegersByTheNumberRule) {
  struct TCase {
    const char* Name;
    std::string File;
    const char* Section;
    const char* Key;
    // Differs from the number in the file wherever that number should be read, and equals Expected
    // wherever the read should fail. A reader that mixed up the two outcomes could not pass.
    std::int32_t Fallback;
    std::int32_t Expected;
  };
  // One matching pair of quotes goes first and the blanks inside it after that, so \" 9 \" gives
  // 9, while a doubled pair leaves "9" with its quotes, which is no number. Only the first section
  // of a name is searched: Instrument=9 in a second [Main] is not found, and the fallback 33 comes
  // back.
  const TCase cases[] = {
      {"hex with 0x", "[Main]\nInstrument=0x10\n", "Main", "Instrument", 0, 16},
      {"hex with dollar", "[Main]\nInstrument=$10\n", "Main", "Instrument", 0, 16},
      {"leading blank", "[Main]\nInstrument= 7\n", "Main", "Instrument", 0, 7},
      {"blanks and tabs around", "[Main]\n \tInstrument\t = \t7 \t\n", "Main", "Instrument", 0, 7},
      {"out of the instrument range is still read", "[Main]\nInstrument=128\n", "Main", "Instrument", 0, 128},
      {"negative", "[Main]\nInstrument=-1\n", "Main", "Instrument", 0, -1},
      {"octave below zero", "[Main]\nOctave=-2\n", "Main", "Octave", 4, -2},
      {"high octave", "[Main]\nOctave=12\n", "Main", "Octave", 4, 12},
      {"not a number", "[Main]\nInstrument=abc\n", "Main", "Instrument", 33, 33},
      {"empty value", "[Main]\nInstrument=\n", "Main", "Instrument", 33, 33},
      {"beyond 32 bits", "[Main]\nInstrument=99999999999\n", "Main", "Instrument", 33, 33},
      {"inner blank", "[Main]\nInstrument=1 2\n", "Main", "Instrument", 33, 33},
      {"case of names ignored", "[MAIN]\ninstrument=5\n", "main", "INSTRUMENT", 0, 5},
      {"case of non-ASCII names ignored", "[\xC3\x84NDRA]\nNYCKEL\xC3\x96=5\n", "\xC3\xA4ndra", "nyckel\xC3\xB6", 0, 5},
      {"different non-ASCII letters differ", "[\xC3\x84NDRA]\nNyckel=5\n", "\xC3\xB6ndra", "Nyckel", 33, 33},
      {"bytes that are no UTF-8 match only themselves", "[\xC4NDRA]\nNyckel=5\n", "\xC3\xA4ndra", "Nyckel", 33, 33},
      {"blanks inside brackets", "[ Main ]\nOctave=3\n", "Main", "Octave", 4, 3},
      {"CRLF", "[Main]\r\nOctave=3\r\nInstrument=9\r\n", "Main", "Instrument", 0, 9},
      {"no final line break", "[Main]\nOctave=6", "Main", "Octave", 4, 6},
      {"byte-order mark", "\xEF\xBB\xBF[Main]\nOctave=5\n", "Main", "Octave", 4, 5},
      {"missing key", "[Main]\nOctave=3\n", "Main", "Instrument", 33, 33},
      {"key only in another section", "[Other]\nInstrument=5\n[Main]\nOctave=3\n", "Main", "Instrument", 33, 33},
      {"key before any section", "Instrument=5\n[Main]\n", "Main", "Instrument", 33, 33},
      {"missing section", "[MIDI]\nOutput=none\n", "Main", "Octave", 4, 4},
      {"commented out", "[Main]\n;Instrument=5\n", "Main", "Instrument", 33, 33},
      {"first key wins", "[Main]\nOctave=1\nOctave=2\n", "Main", "Octave", 4, 1},
      {"first section wins", "[Main]\nOctave=1\n[Main]\nOctave=2\nInstrument=9\n", "Main", "Instrument", 33, 33},
      {"empty file", "", "Main", "Octave", 4, 4},
      {"double quotes dropped", "[Main]\nOctave=\"5\"\n", "Main", "Octave", 4, 5},
      {"single quotes dropped", "[Main]\nInstrument='9'\n", "Main", "Instrument", 0, 9},
      {"blanks inside the quotes", "[Main]\nInstrument=\" 9 \"\n", "Main", "Instrument", 0, 9},
      {"quotes that do not match", "[Main]\nInstrument=\"9'\n", "Main", "Instrument", 33, 33},
      {"only one pair dropped", "[Main]\nInstrument=\"\"9\"\"\n", "Main", "Instrument", 33, 33},
      {"a lone quote", "[Main]\nInstrument=\"\n", "Main", "Instrument", 33, 33},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The same path gets new bytes for each case, so a reader that kept an earlier file in memory
    // would fail from the second case on.
    Store(c.File);
    EXPECT_EQ(ReadIniInteger(c.Section, c.Key, c.Fallback, Path()), c.Expected);
  }
}

TEST_F(SettingsFile, MissingFileOrFolderGivesTheFallback) {
  EXPECT_EQ(ReadIniInteger("Main", "Octave", 4, Path()), 4);
  EXPECT_EQ(ReadIniInteger("Main", "Octave", 4, PathOf("no/such/folder/velmora.INI")), 4);
  // The string read has no fallback. It reports absence as an empty optional, which a caller can
  // tell from a key with an empty value.
  EXPECT_FALSE(ReadIniString("Main", "Octave", Path()).has_value());
}

TEST_F(SettingsFile, ValueIsCutAt2047Characters) {
  // One below the limit, the limit itself, one above it and far above it. The first two must come
  // back whole, since substr(0, 2047) leaves a shorter string as it is; the other two lose their
  // tail.
  for (const std::size_t length : {2046u, 2047u, 2048u, 5000u}) {
    SCOPED_TRACE(length);
    const std::string value(length, 'x');
    Store("[Main]\nName=" + value + "\n");
    const std::optional<std::string> read = ReadIniString("Main", "Name", Path());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, value.substr(0, 2047));
  }
  // Characters, not bytes: a two-byte letter counts once.
  const std::string letter = "\xC3\xA4";
  std::string umlauts;
  for (int i = 0; i < 3000; ++i) umlauts += letter;
  Store("[Main]\nName=" + umlauts + "\n");
  // 3000 letters are 6000 bytes, and the cut keeps 2047 * 2 = 4094 of them. A cut at 2047 bytes
  // would keep 1023 letters and half of the next.
  EXPECT_EQ(ReadIniString("Main", "Name", Path()), umlauts.substr(0, 2047 * letter.size()));
}

// One write of Value to Key in Section. Before and After are the whole file, byte for byte, so a
// changed line end or a lost blank elsewhere fails the case.
struct TWriteCase {
  const char* Name;
  std::optional<std::string> Before;  // none: no file yet
  const char* Section;
  const char* Key;
  std::int32_t Value;
  std::string After;
};

// The keys of the tables below; each must read the same after a write to
// another one.
struct TSectionKey {
  const char* Section;
  const char* Key;
};
// Octave stands in two sections here, so a write that hit the right key in the wrong section is
// noticed.
constexpr TSectionKey kProbedKeys[] = {
    {"Main", "Octave"}, {"Main", "Instrument"}, {"MIDI", "Output"}, {"Other", "Octave"}};

// A write changes its own line, or adds it, and keeps every other byte. A
// line ends at LF, CRLF or a lone CR, whatever the file mixes; a new line
// ends like the file's first LF or CRLF line, or with CR in a file that has
// only those.
TEST_F(SettingsFile, WriteChangesOnlyItsOwnLine) {
  // An updated line is written anew as Key=Value in the caller's spelling: "  octave = 3 " becomes
  // "Octave=7", while the section header keeps its own case. An added key follows the section's
  // last key, ahead of any blank line, and a last line without a break gets one first. The strings
  // with zero bytes carry their length, as a plain literal would end at the first zero: 6 + 7 + 9
  // = 22 bytes, and 5 + 7 + 9 = 21.
  const TWriteCase cases[] = {
      {"missing file is created", std::nullopt, "Main", "Octave", 4, Lines({"[Main]", "Octave=4"})},
      {"empty file", "", "Main", "Octave", 4, Lines({"[Main]", "Octave=4"})},
      {"existing key updated", "[Main]\nOctave=3\nInstrument=5\n", "Main", "Octave", 7,
       "[Main]\nOctave=7\nInstrument=5\n"},
      {"everything else kept in a CRLF file",
       "; settings\r\n[Other]\r\nOctave=1\r\n\r\n[Main]\r\n  octave = 3 \r\nInstrument=5\r\n"
       "[MIDI]\r\nOutput=none\r\n",
       "Main", "Octave", 7,
       "; settings\r\n[Other]\r\nOctave=1\r\n\r\n[Main]\r\nOctave=7\r\nInstrument=5\r\n"
       "[MIDI]\r\nOutput=none\r\n"},
      {"missing key, LF", "[Main]\nOctave=3\n", "Main", "Instrument", 5, "[Main]\nOctave=3\nInstrument=5\n"},
      {"missing key after the section's last key", "[Main]\nOctave=3\n\n[MIDI]\nOutput=none\n", "Main", "Instrument", 5,
       "[Main]\nOctave=3\nInstrument=5\n\n[MIDI]\nOutput=none\n"},
      {"missing key in a section without keys", "[Main]\n[MIDI]\nOutput=none\n", "Main", "Instrument", 5,
       "[Main]\nInstrument=5\n[MIDI]\nOutput=none\n"},
      {"missing key, CRLF", "[Main]\r\nOctave=3\r\n", "Main", "Instrument", 5,
       "[Main]\r\nOctave=3\r\nInstrument=5\r\n"},
      {"missing key after a last line without break", "[Main]\nOctave=3", "Main", "Instrument", 5,
       "[Main]\nOctave=3\nInstrument=5\n"},
      {"missing section appended", "[MIDI]\nOutput=none\n", "Main", "Octave", 4,
       "[MIDI]\nOutput=none\n[Main]\nOctave=4\n"},
      {"missing section after a last line without break", "[MIDI]\nOutput=none", "Main", "Octave", 4,
       "[MIDI]\nOutput=none\n[Main]\nOctave=4\n"},
      {"missing section in a CRLF file", "[MIDI]\r\nOutput=none\r\n", "Main", "Octave", 4,
       "[MIDI]\r\nOutput=none\r\n[Main]\r\nOctave=4\r\n"},
      {"names matched without regard to case", "[MAIN]\nOCTAVE=3\n", "Main", "Octave", 5, "[MAIN]\nOctave=5\n"},
      {"first of two sections, as reads see it", "[Main]\nOctave=1\n[Main]\nOctave=2\n", "Main", "Octave", 9,
       "[Main]\nOctave=9\n[Main]\nOctave=2\n"},
      {"byte-order mark kept", "\xEF\xBB\xBF[Main]\nOctave=3\n", "Main", "Octave", 8, "\xEF\xBB\xBF[Main]\nOctave=8\n"},
      {"negative in decimal", "[Main]\nOctave=3\n", "Main", "Octave", -2, "[Main]\nOctave=-2\n"},
      {"smallest value", "[Main]\nOctave=3\n", "Main", "Octave", INT32_MIN, "[Main]\nOctave=-2147483648\n"},
      {"CR, key added", "[Main]\rOctave=3\r", "Main", "Instrument", 5, "[Main]\rOctave=3\rInstrument=5\r"},
      {"CR, key updated", "[Main]\rOctave=3\rInstrument=1\r", "Main", "Instrument", 5,
       "[Main]\rOctave=3\rInstrument=5\r"},
      {"CR, last line without a break", "[Main]\rOctave=3", "Main", "Instrument", 5,
       "[Main]\rOctave=3\rInstrument=5\r"},
      {"CR, key added before the next section", "[Main]\rOctave=3\r[MIDI]\rOutput=none\r", "Main", "Instrument", 5,
       "[Main]\rOctave=3\rInstrument=5\r[MIDI]\rOutput=none\r"},
      {"CR, section appended", "[MIDI]\rOutput=none\r", "Main", "Octave", 4, "[MIDI]\rOutput=none\r[Main]\rOctave=4\r"},
      {"CRLF file whose last line ends in a bare CR, key added", "[Main]\r\nOctave=3\r", "Main", "Instrument", 5,
       "[Main]\r\nOctave=3\rInstrument=5\r\n"},
      {"CRLF file whose last line ends in a bare CR, key updated", "[Main]\r\nOctave=3\r", "Main", "Octave", 6,
       "[Main]\r\nOctave=6\r"},
      {"LF file whose last line ends in a bare CR", "[Main]\nOctave=3\r", "Main", "Instrument", 5,
       "[Main]\nOctave=3\rInstrument=5\n"},
      {"section header ended by a bare CR in an LF file", "[Main]\rOctave=3\n[MIDI]\nOutput=none\n", "Main",
       "Instrument", 5, "[Main]\rOctave=3\nInstrument=5\n[MIDI]\nOutput=none\n"},
      {"CR then CRLF: an empty line between", "[Main]\r\r\nOctave=3\r\n", "Main", "Instrument", 5,
       "[Main]\r\r\nOctave=3\r\nInstrument=5\r\n"},
      // Zero bytes, but not every other byte of the first line: no UTF-16.
      {"zero bytes that make no UTF-16", std::string("x\0y\0z\n[Main]\nOctave=3\n", 22), "Main", "Octave", 7,
       std::string("x\0y\0z\n[Main]\nOctave=7\n", 22)},
      {"a first line of zero bytes alone", std::string("\0\0\0\0\n[Main]\nOctave=3\n", 21), "Main", "Octave", 7,
       std::string("\0\0\0\0\n[Main]\nOctave=7\n", 21)},
      // Once written, its first line is a zero byte and a line break: still
      // no UTF-16.
      {"a zero byte alone", std::string(1, '\0'), "Main", "Octave", 7,
       std::string(1, '\0') + Lines({"", "[Main]", "Octave=7"})},
  };
  for (const TWriteCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Clears away the file of the case before, so that a case without Before really starts with no
    // file.
    fs::remove(Path());
    if (c.Before) Store(*c.Before);
    std::vector<std::optional<std::string>> others;
    // Taken before the write, as text and not as numbers. A missing key is recorded as nothing, so
    // a key that turns up after the write counts as a change too.
    for (const TSectionKey& probe : kProbedKeys) others.push_back(ReadIniString(probe.Section, probe.Key, Path()));
    WriteIniInteger(c.Section, c.Key, c.Value, Path());
    EXPECT_EQ(Contents(Path()), c.After);
    // No case writes 12345, so a key that got lost cannot pass by way of the fallback.
    EXPECT_EQ(ReadIniInteger(c.Section, c.Key, 12345, Path()), c.Value);
    for (std::size_t i = 0; i < others.size(); ++i) {
      const TSectionKey& probe = kProbedKeys[i];
      // The written key is meant to change and was checked above. The match is exact, so a case
      // has to spell its section and key as the probe table does. Turning one side into a string
      // compares the characters and not the pointers.
      if (std::string(probe.Section) == c.Section && std::string(probe.Key) == c.Key) continue;
      EXPECT_EQ(ReadIniString(probe.Section, probe.Key, Path()), others[i]) << probe.Section << "/" << probe.Key;
    }
    EXPECT_EQ(Entries(), std::set<std::string>{"velmora.INI"});  // no temporary left over
  }
}

// The bytes of a file saved as UTF-16, with its byte-order mark or without.
std::string Utf16(std::u16string_view text, bool little, bool mark = true) {
  // The mark is U+FEFF in the chosen byte order: FF FE for little-endian, FE FF for big-endian.
  std::string bytes = !mark ? "" : little ? "\xFF\xFE" : "\xFE\xFF";
  // Goes by 16-bit units and not by characters, so surrogate pairs and even a lone surrogate pass
  // through unchanged. The bracket U+005B becomes 5B 00 in little-endian order and 00 5B in
  // big-endian order.
  for (const char16_t unit : text) {
    const char low = static_cast<char>(unit & 0xFF);
    const char high = static_cast<char>(unit >> 8);
    bytes += little ? low : high;
    bytes += little ? high : low;
  }
  return bytes;
}

// A file saved by an editor as "Unicode": read as text, and the keys written
// back in the file's own encoding and line ends, every other unit kept. A
// file without the byte-order mark is known by the zero bytes of its first
// line, every other byte, and gets no mark added.
TEST_F(SettingsFile, AUtf16FileIsReadAndWrittenInItsOwnEncoding) {
  struct TCase {
    const char* Name;
    bool Little;
    std::u16string Before;
    std::u16string After;  // once Octave is 7 and Instrument 12
    std::string Extra;     // bytes after the UTF-16 text
    // Last and with a default, so that only the cases without a mark have to spell it out.
    bool Mark = true;
  };
  // Letters such as U+00E5 lie below U+0100, so their high bytes are zero and a first line of them
  // still shows the pattern of a file without a mark. The piano sign is a pair of units, D83C
  // DFB9, and both must survive. The lone surrogate is added as a number because a string literal
  // may not name one. An odd last byte belongs to no unit, so it stays at the very end, even
  // behind a section that the write adds.
  const TCase cases[] = {
      {"little-endian without a mark", true, u"[Main]\r\nOctave=5\r\nInstrument=9\r\n",
       u"[Main]\r\nOctave=7\r\nInstrument=12\r\n", "", false},
      {"big-endian without a mark, LF", false, u"Octave=1\n[Main]\nOctave=5\nInstrument=9\n",
       u"Octave=1\n[Main]\nOctave=7\nInstrument=12\n", "", false},
      {"without a mark, a first line of non-ASCII text", true,
       u"; \u00e5\u00e4\u00f6\n[Main]\nOctave=5\nInstrument=9\n",
       u"; \u00e5\u00e4\u00f6\n[Main]\nOctave=7\nInstrument=12\n", "", false},
      {"without a mark, an odd last byte", true, u"[MIDI]\r\n", u"[MIDI]\r\n[Main]\r\nOctave=7\r\nInstrument=12\r\n",
       "\x01", false},
      {"little-endian, CRLF, with non-ASCII comments", true,
       u"; \u00e5\u00e4\u00f6 \u00c5\u00c4\u00d6\r\n[Main]\r\nOctave=5\r\nInstrument=9\r\n[MIDI]\r\nOutput=none\r\n",
       u"; \u00e5\u00e4\u00f6 \u00c5\u00c4\u00d6\r\n[Main]\r\nOctave=7\r\nInstrument=12\r\n[MIDI]\r\nOutput=none\r\n",
       ""},
      {"big-endian, LF", false, u"[Main]\nOctave=5\nInstrument=9\n", u"[Main]\nOctave=7\nInstrument=12\n", ""},
      {"a character beyond the basic plane kept", true, u"; \U0001F3B9\r\n[Main]\r\nOctave=5\r\nInstrument=9\r\n",
       u"; \U0001F3B9\r\n[Main]\r\nOctave=7\r\nInstrument=12\r\n", ""},
      {"a lone surrogate and an odd last byte kept", true,
       std::u16string(u"; ") + char16_t{0xDC00} + u"\r\n[Main]\r\nOctave=5\r\nInstrument=9\r\n",
       std::u16string(u"; ") + char16_t{0xDC00} + u"\r\n[Main]\r\nOctave=7\r\nInstrument=12\r\n", "\x01"},
      {"section added in UTF-16", true, u"[MIDI]\r\nOutput=none\r\n",
       u"[MIDI]\r\nOutput=none\r\n[Main]\r\nOctave=7\r\nInstrument=12\r\n", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Store(Utf16(c.Before, c.Little, c.Mark) + c.Extra);
    // Every file here that has [Main] holds Octave=5 and Instrument=9 in it. The others must give
    // the fallbacks 4 and 0.
    const bool hasMain = c.Before.find(u"[Main]") != std::u16string::npos;
    EXPECT_EQ(ReadIniInteger("Main", "Octave", 4, Path()), hasMain ? 5 : 4);
    EXPECT_EQ(ReadIniInteger("Main", "Instrument", 0, Path()), hasMain ? 9 : 0);
    // One file has [MIDI] without any key, so there is no Output to read.
    if (c.Before.find(u"Output") != std::u16string::npos) {
      EXPECT_EQ(ReadIniString("MIDI", "Output", Path()), "none");
    }
    // Both keys go in one call, and keys that are missing are added in the order of the list:
    // Octave first, then Instrument.
    WriteIniIntegers("Main", {{"Octave", 7}, {"Instrument", 12}}, Path());
    EXPECT_EQ(Contents(Path()), Utf16(c.After, c.Little, c.Mark) + c.Extra);
    // The results come in the order of the request, and neither fallback equals the number just
    // written. The parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(ReadIniIntegers("Main", {{"Octave", 4}, {"Instrument", 0}}, Path()), (std::vector<std::int32_t>{7, 12}));
  }
}

// The second write has to find the section that the first one made and add its key below, without
// a second [Main] header.
TEST_F(SettingsFile, ShutdownOfAFirstRunWritesBothKeys) {
  WriteIniInteger("Main", "Octave", 4, Path());
  WriteIniInteger("Main", "Instrument", 0, Path());
  // Instrument=0 must stand in the file: a zero is written like any other number and not left out.
  EXPECT_EQ(Contents(Path()), Lines({"[Main]", "Octave=4", "Instrument=0"}));
  EXPECT_EQ(ReadIniInteger("Main", "Octave", -1, Path()), 4);
  EXPECT_EQ(ReadIniInteger("Main", "Instrument", -1, Path()), 0);
}

#ifndef _WIN32
TEST_F(SettingsFile, WriteKeepsThePermissionsOfTheFile) {
  Store("[Main]\nOctave=3\n");
  // Mode 0640 is neither the 0644 that a new file gets under the common umask 022 nor an
  // owner-only 0600, so it can only come from the old file.
  const auto permissions = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(Path(), permissions);
  WriteIniInteger("Main", "Octave", 5, Path());
  // Stops the test if nothing was written, since an untouched file would keep its permissions
  // anyway.
  ASSERT_EQ(Contents(Path()), "[Main]\nOctave=5\n");
  EXPECT_EQ(fs::status(Path()).permissions(), permissions);
}
#endif

// Tests may run as root, for whom permission bits stop nothing; a "folder"
// that is a regular file stops everyone.
TEST_F(SettingsFile, UnwritableFolderSavesNothingAndSaysNothing) {
  const std::string notAFolder = PathOf("afile");
  StoreAt(notAFolder, "just a file\n");
  // The path runs through a regular file, so neither the settings file nor a temporary beside it
  // can be created.
  const std::string path = (fs::path(notAFolder) / "velmora.INI").string();

  // Both streams are captured before the write, so that a message on either one shows up as text
  // that is not empty.
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_NO_THROW(WriteIniInteger("Main", "Octave", 5, path));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  EXPECT_EQ(Contents(notAFolder), "just a file\n");
  // The folder around it can be written, so a temporary that strayed there would show as a second
  // name.
  EXPECT_EQ(Entries(), std::set<std::string>{"afile"});
  // Reading through the same impossible path gives the fallback, as for any missing file.
  EXPECT_EQ(ReadIniInteger("Main", "Octave", 4, path), 4);
}

// The folder can be written but the settings path cannot be replaced.
TEST_F(SettingsFile, FailedReplaceLeavesNoTemporaryBehind) {
  // A directory takes the name of the settings file. A file cannot be renamed over a directory, so
  // the write gets as far as the replace and fails there.
  fs::create_directory(Path());
  testing::internal::CaptureStderr();
  EXPECT_NO_THROW(WriteIniInteger("Main", "Octave", 5, Path()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(fs::is_directory(Path()));
  EXPECT_TRUE(fs::is_empty(Path()));
  // Together with the check for an empty directory, this rules out a temporary both beside the
  // settings path and inside it.
  EXPECT_EQ(Entries(), std::set<std::string>{"velmora.INI"});
}

TEST(SettingsPath, ExtensionIsReplacedOrAppended) {
  struct TCase {
    std::string Executable;
    std::string Settings;
  };
  // Only the part after the last separator is searched for an extension, and only its last dot
  // counts: /opt/v.1/velmora keeps the dot of its folder, a.b.c loses just .c, and a dot at the
  // very end is replaced and not doubled. The backslash paths are for Windows alone, because
  // elsewhere a backslash is part of a name and the last dot of C:\\v.1\\velmora would start an
  // extension.
  const TCase cases[] = {
      {"velmora", "velmora.INI"},
      {"/opt/velmora/velmora", "/opt/velmora/velmora.INI"},
      {"/opt/v.1/velmora", "/opt/v.1/velmora.INI"},
      {"keys.exe", "keys.INI"},
      {"/usr/local/bin/keys.exe", "/usr/local/bin/keys.INI"},
      {"/opt/a.b.c", "/opt/a.b.INI"},
      {"velmora.", "velmora.INI"},
#ifdef _WIN32
      {"C:\\Tools\\keys.exe", "C:\\Tools\\keys.INI"},
      {"C:\\v.1\\velmora", "C:\\v.1\\velmora.INI"},
      {"C:velmora", "C:velmora.INI"},
#endif
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Executable);
    EXPECT_EQ(SettingsPathFor(c.Executable), c.Settings);
  }
}

TEST(SettingsPath, BesideTheRunningExecutable) {
  const std::string executable = ExecutablePath();
  ASSERT_FALSE(executable.empty());
  EXPECT_TRUE(fs::path(executable).is_absolute());
  EXPECT_TRUE(fs::is_regular_file(executable));
  // Ties the test to the name of its own program, so renaming the test program means changing this
  // line. stem() drops the .exe that Windows adds.
  EXPECT_EQ(fs::path(executable).stem().string(), "toolz_test");
  EXPECT_EQ(SettingsPath(), SettingsPathFor(executable));
}

// An empty file name stands for the file beside the executable.
TEST(SettingsPath, EmptyFileNameMeansTheSettingsFile) {
  const std::string path = SettingsPath();
  ASSERT_FALSE(path.empty());
  // This is the real file beside the test program, not one in a private folder. A file left by an
  // earlier run would be updated in place and could hold more than the two lines expected below.
  fs::remove(path);
  WriteIniInteger("Main", "Octave", 6, "");
  std::ifstream in(path, std::ios::binary);
  const std::string written{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(written, Lines({"[Main]", "Octave=6"}));
  // The fallback 4 differs from the 6 just written, so the read must have found the same file
  // through the empty name.
  EXPECT_EQ(ReadIniInteger("Main", "Octave", 4, ""), 6);
  // Windows does not remove a file that this stream still holds open, so it is closed first.
  in.close();
  fs::remove(path);
}

}  // namespace
}  // namespace velmora
