// Text primitives: case mapping, widening, splitting and the 1-based slices.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "toolz/Toolz.h"

namespace velmora {
namespace {

using Pieces = std::vector<Text>;

// The settings file's names are matched by the same mapping. Windows has
// rules of its own for a few letters; elsewhere Unicode's simple mapping
// holds for every one.
TEST(CaseMapping, MapsEachCodePointOneToOne) {
  struct TCase {
    const char* Name;
    // A char32_t can hold values that are no character at all, so the table also passes 0xD801 and
    // 0x110000, which must come back unchanged from both mappings.
    char32_t C;
    char32_t Upper;
    char32_t Lower;
  };
  // Upper and Lower are independent expectations, because the mappings need not undo each other:
  // the Kelvin sign lowers to k, whose upper case is the plain K, and dotless i uppers to I, whose
  // lower case is the dotted i.
  const TCase cases[] = {
      {"a", U'a', U'A', U'a'},
      {"Z", U'Z', U'Z', U'z'},
      {"a ring", U'å', U'Å', U'å'},
      {"a diaeresis", U'ä', U'Ä', U'ä'},
      {"o diaeresis", U'ö', U'Ö', U'ö'},
      {"A ring", U'Å', U'Å', U'å'},
      {"A diaeresis", U'Ä', U'Ä', U'ä'},
      {"O diaeresis", U'Ö', U'Ö', U'ö'},
      {"e acute", U'é', U'É', U'é'},
      {"u diaeresis", U'ü', U'Ü', U'ü'},
      {"ae", U'æ', U'Æ', U'æ'},
      {"o stroke", U'Ø', U'Ø', U'ø'},
      // No one-to-one upper case: it stays.
      {"sharp s", U'ß', U'ß', U'ß'},
      {"y diaeresis leaves Latin-1", U'ÿ', U'Ÿ', U'ÿ'},
      {"Greek omega", U'ω', U'Ω', U'ω'},
      {"alpha with iota below", U'ᾳ', U'ᾼ', U'ᾳ'},
      {"Cyrillic zhe", U'ж', U'Ж', U'ж'},
      {"Armenian ayb", U'Ա', U'Ա', U'ա'},
      {"circled a", U'ⓐ', U'Ⓐ', U'ⓐ'},
      {"fullwidth a", U'ａ', U'Ａ', U'ａ'},
      {"digit", U'7', U'7', U'7'},
      {"CJK", U'音', U'音', U'音'},
      {"surrogate", 0xD801, 0xD801, 0xD801},
      {"beyond Unicode", 0x110000, 0x110000, 0x110000},
#ifndef _WIN32
      // The letters that Windows' own tables leave as they are (Wine's do).
      {"capital sharp s", U'ẞ', U'ẞ', U'ß'},
      {"dotless i", U'ı', U'I', U'ı'},
      {"I with dot", U'İ', U'İ', U'i'},
      {"long s", U'ſ', U'S', U'ſ'},
      {"Kelvin sign", U'K', U'K', U'k'},
      {"micro sign", U'µ', U'Μ', U'µ'},
      {"title case dz", U'ǅ', U'Ǆ', U'ǆ'},
      {"Greek final sigma", U'ς', U'Σ', U'ς'},
      {"Deseret, beyond the basic plane", U'\U00010428', U'\U00010400', U'\U00010428'},
#endif
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(UpperChar(c.C), c.Upper);
    EXPECT_EQ(LowerChar(c.C), c.Lower);
  }
}

// Upper and Lower have as many units as Input in each row. A mapping that grew the text, such as
// sharp s to SS, would fail here.
struct TCaseMappingCase {
  const char* Name;
  Text Input;
  Text Upper;
  Text Lower;
};

// Whole texts are mapped unit by unit, so half of a surrogate pair is no letter. That is why
// U+10428 stays as it is here, although UpperChar, given the whole code point, is expected outside
// Windows to turn it into U+10400.
TEST(CaseMapping, MapsEachUnitOneToOne) {
  const TCaseMappingCase cases[] = {
      {"ascii letters", u"cDe#p", u"CDE#P", u"cde#p"},
      {"digits and signs untouched", u"#V=50 +-$x", u"#V=50 +-$X", u"#v=50 +-$x"},
      {"swedish letters", u"åäöÅÄÖ", u"ÅÄÖÅÄÖ", u"åäöåäö"},
      {"accents", u"éüÉÜ", u"ÉÜÉÜ", u"éüéü"},
      // ß has no one-to-one upper case, so it stays and the length holds.
      {"sharp s keeps its length", u"straße", u"STRAßE", u"straße"},
      {"y with diaeresis leaves Latin-1", u"\u00FF", u"\u0178", u"\u00FF"},
      {"greek", u"ωΣ", u"ΩΣ", u"ωσ"},
      // U+10428 and its upper case U+10400 as surrogate pairs: left alone.
      {"surrogate pair untouched", u"a\U00010428\U00010400", u"A\U00010428\U00010400", u"a\U00010428\U00010400"},
      {"lone surrogate untouched", Text(1, u'\xD801') + u"x", Text(1, u'\xD801') + u"X", Text(1, u'\xD801') + u"x"},
      {"empty", u"", u"", u""},
  };
  for (const TCaseMappingCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(UpperText(c.Input), c.Upper);
    EXPECT_EQ(LowerText(c.Input), c.Lower);
  }
}

// The song player relies on this: of all 256 byte codes only a to g and p
// upper-case into the note and rest letters.
TEST(CaseMapping, OnlyNoteAndRestLettersOfTheByteRangeBecomeThem) {
  // The upper-case letters A to G and P, compared with the result of the mapping and not with the
  // input.
  const Text targets = u"ABCDEFGP";
  for (char16_t code = 0; code < 256; ++code) {
    SCOPED_TRACE(static_cast<int>(code));
    const Text upper = UpperText(Text(1, code));
    // An assertion that ends the test, because upper[0] is read below.
    ASSERT_EQ(upper.size(), 1u);
    // The expected answer is worked out from the input alone, with both cases listed. For g the
    // result G is in targets and g is in this list, so both sides are true; for h both are false.
    // A byte above 127 that mapped onto one of the eight letters would make the sides differ.
    const bool isNoteOrRestLetter = TextView(u"ABCDEFGPabcdefgp").find(code) != TextView::npos;
    EXPECT_EQ(targets.find(upper[0]) != Text::npos, isNoteOrRestLetter);
  }
}

TEST(WidenText, EachByteBecomesTheCharacterOfItsValue) {
  EXPECT_EQ(WidenText(""), u"");
  // The length is given because the first byte is zero; without it the string would end there and
  // be empty. The same holds for the expected text below.
  const std::string bytes("\x00\x41\x7F\x80\xE9\xFF", 6);
  EXPECT_EQ(WidenText(bytes), Text(u"\x0000\x0041\x007F\x0080\x00E9\x00FF", 6));
}

struct TSplitCase {
  const char* Name;
  Text Input;
  Text Delimiter;
  Pieces Expected;
};

// GoogleTest finds this overload through the namespace of TSplitCase and shows the case's name in
// its messages instead of a dump of the struct.
void PrintTo(const TSplitCase& c, std::ostream* out) { *out << c.Name; }

class SplitTextRules : public ::testing::TestWithParam<TSplitCase> {};

// Runs each case through both SplitText and TSplitter, so the two cannot drift apart in how they
// treat empty pieces or an empty delimiter.
TEST_P(SplitTextRules, GivesTheNonEmptyPiecesInOrder) {
  const TSplitCase& c = GetParam();
  EXPECT_EQ(SplitText(c.Input, c.Delimiter), c.Expected);

  // The iterator yields the same pieces, then stays exhausted.
  TSplitter splitter(c.Input, c.Delimiter);
  Pieces iterated;
  TextView piece;
  while (splitter.Next(piece)) iterated.emplace_back(piece);
  EXPECT_EQ(iterated, c.Expected);
  // One more call after the end must still return false, not start over or repeat the last piece.
  EXPECT_FALSE(splitter.Next(piece));
}

// A delimiter is matched from the left and the search goes on after it: in a---b the first two
// dashes match, leaving -b as the second piece. In a--b----c- the four dashes are two delimiters
// with an empty piece between them, which is dropped, and the last single dash stays in c-.
INSTANTIATE_TEST_SUITE_P(
    Toolz, SplitTextRules,
    ::testing::Values(TSplitCase{"single spaces", u"$-MIDI-$ C d E", u" ", {u"$-MIDI-$", u"C", u"d", u"E"}},
                      TSplitCase{"runs of spaces", u"C   d  E", u" ", {u"C", u"d", u"E"}},
                      TSplitCase{"leading and trailing", u"  C d  ", u" ", {u"C", u"d"}},
                      TSplitCase{"only delimiters", u"    ", u" ", {}},
                      TSplitCase{"no delimiter in text", u"$-MIDI-$C", u" ", {u"$-MIDI-$C"}},
                      TSplitCase{"line breaks and tabs stay in words",
                                 u"$-MIDI-$\r\nC\td\nE F",
                                 u" ",
                                 {u"$-MIDI-$\r\nC\td\nE", u"F"}},
                      TSplitCase{"multi-character delimiter", u"a--b----c-", u"--", {u"a", u"b", u"c-"}},
                      TSplitCase{"delimiter matched from the left", u"a---b", u"--", {u"a", u"-b"}},
                      TSplitCase{"delimiter longer than text", u"ab", u"abc", {u"ab"}},
                      TSplitCase{"text equal to delimiter", u"ab", u"ab", {}}, TSplitCase{"empty text", u"", u" ", {}},
                      TSplitCase{"empty delimiter", u"C d", u"", {}}),
    [](const ::testing::TestParamInfo<TSplitCase>& splitCase) {
      // GoogleTest accepts only letters, digits and underscores in these names and needs them
      // unique, so two cases must differ in more than their punctuation or spaces.
      std::string name = splitCase.param.Name;
      for (char& ch : name) {
        // The cast matters because isalnum is undefined for a negative char.
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

struct TSliceCase {
  const char* Name;
  std::int64_t Start;
  std::int64_t Count;
  Text Expected;
};

TEST(CopyText, TakesAtMostCountFromOneBasedStart) {
  // The 64-bit limits catch arithmetic that overflows, such as adding start and count when both
  // are kMax, or taking one from a start of kMin.
  constexpr std::int64_t kMax = INT64_MAX;
  constexpr std::int64_t kMin = INT64_MIN;
  // A start below 1 is moved to 1 without shortening the count: start -5 with count 3 gives abc,
  // not the empty text that clipping the range -5 to -3 would give.
  const TSliceCase cases[] = {
      {"middle", 2, 3, u"bcd"},
      {"from first", 1, 6, u"abcdef"},
      {"count past the end", 5, 10, u"ef"},
      {"last character", 6, 1, u"f"},
      {"start just past the end", 7, 1, u""},
      {"start far past the end", kMax, kMax, u""},
      {"zero count", 3, 0, u""},
      {"negative count", 3, -2, u""},
      {"start zero counts from first", 0, 2, u"ab"},
      {"negative start counts from first", -5, 3, u"abc"},
      {"extreme start and count", kMin, kMax, u"abcdef"},
      {"extreme negative count", 1, kMin, u""},
  };
  for (const TSliceCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(CopyText(u"abcdef", c.Start, c.Count), c.Expected);
  }
  EXPECT_EQ(CopyText(u"", 1, 1), u"");
}

TEST(LeftAndRightText, TakeFromEitherEnd) {
  struct TEndCase {
    std::int64_t Count;
    Text Left;
    Text Right;
  };
  // The text has six characters, so 6 and 7 sit on either side of its length: both give all of it,
  // while zero or a negative count gives nothing.
  const TEndCase cases[] = {
      {0, u"", u""},
      {1, u"#", u"0"},
      {3, u"#V=", u"100"},
      {6, u"#V=100", u"#V=100"},
      {7, u"#V=100", u"#V=100"},
      {-1, u"", u""},
      {INT64_MAX, u"#V=100", u"#V=100"},
      {INT64_MIN, u"", u""},
  };
  for (const TEndCase& c : cases) {
    SCOPED_TRACE(c.Count);
    EXPECT_EQ(LeftText(u"#V=100", c.Count), c.Left);
    EXPECT_EQ(RightText(u"#V=100", c.Count), c.Right);
  }
}

TEST(Utf8, ConvertsBothWays) {
  // The last character lies beyond the basic plane: two units in Text but four bytes in UTF-8, so
  // both directions must handle a surrogate pair.
  const Text text = u"Hjälp \U0001D11E";
  const std::string utf8 = "Hj\xC3\xA4lp \xF0\x9D\x84\x9E";
  EXPECT_EQ(FromUtf8(utf8), text);
  EXPECT_EQ(ToUtf8(text), utf8);
  EXPECT_EQ(FromUtf8(""), u"");
}

// A bad sequence becomes one U+FFFD and costs only its own bytes: the
// character after it survives.
TEST(Utf8, BadSequencesBecomeOneReplacementEach) {
  // The byte strings are split before the A because A is a hex digit: written together, the escape
  // would take it in as part of its number.
  const struct {
    const char* Bytes;
    const char16_t* Text;
  } cases[] = {
      {"\x80"
       "A",
       u"\uFFFD"
       "A"},  // continuation without a lead
      {"\xFF"
       "A",
       u"\uFFFD"
       "A"},  // no lead at all
      {"\xC3"
       "A",
       u"\uFFFD"
       "A"},  // lead without its continuation
      {"\xE2\x82"
       "A",
       u"\uFFFD"
       "A"},                    // three-byte lead cut short
      {"\xE2\x82", u"\uFFFD"},  // cut short by the end
      {"\xC0\xAF"
       "A",
       u"\uFFFD"
       "A"},  // overlong "/"
      {"\xED\xA0\x80"
       "A",
       u"\uFFFD"
       "A"},  // encoded surrogate
      {"\xF4\x90\x80\x80"
       "A",
       u"\uFFFD"
       "A"},  // beyond U+10FFFF
  };
  for (const auto& c : cases) {
    // The failure message prints the bytes in readable form, since the cases have no names.
    EXPECT_EQ(FromUtf8(c.Bytes), Text(c.Text)) << testing::PrintToString(std::string(c.Bytes));
  }
}

}  // namespace
}  // namespace velmora
