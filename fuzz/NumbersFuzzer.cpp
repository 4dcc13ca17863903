// Numbers and text, each against a reference written another way. The first
// byte of the input picks the check, the rest is its material:
// 0  TextToIntDef of the bytes (one character per byte) and of the bytes as
//    UTF-16 code units, against a parser built on std::from_chars;
// 1  the extended-precision arithmetic of the tempo against the x87 80-bit
//    long double, where the compiler has one;
// 2  SplitText and TSplitter against the splitting rule done literally,
//    with copies of the remainder;
// 3  CopyText, LeftText and RightText against index arithmetic done in
//    128-bit integers.

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "main/SongPlayer.h"
#include "toolz/Extended.h"
#include "toolz/Toolz.h"

namespace {

using namespace velmora;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "\n*** numbers and text: %s\n", what);
  std::abort();
}

void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

// Reads material from the input, zeros once it runs out.
class TReader {
 public:
  TReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint64_t Take(int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value = (value << 8) | (pos_ < size_ ? data_[pos_++] : 0);
    return value;
  }
  std::size_t Left() const { return size_ - pos_; }
  const std::uint8_t* Here() const { return data_ + pos_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// --- 0: TextToIntDef ---------------------------------------------------------

std::optional<std::int32_t> ReferenceNumber(const Text& text) {
  std::string ascii;
  for (char16_t c : text) {
    if (c > 0x7F) return std::nullopt;
    ascii.push_back(static_cast<char>(c));
  }
  bool negative = false;
  std::size_t at = 0;
  if (at < ascii.size() && (ascii[at] == '+' || ascii[at] == '-')) negative = ascii[at++] == '-';
  std::string rest = ascii.substr(at);
  int base = 10;
  for (const char* prefix : {"0x", "0X", "$", "x", "X"}) {
    if (rest.rfind(prefix, 0) == 0) {
      rest.erase(0, std::strlen(prefix));
      base = 16;
      break;
    }
  }
  if (rest.empty()) return std::nullopt;
  // from_chars would take a sign of its own; nothing but digits may remain.
  for (char c : rest)
    if (!(base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) : std::isdigit(static_cast<unsigned char>(c))))
      return std::nullopt;
  const std::size_t first = rest.find_first_not_of('0');
  const std::string digits = first == std::string::npos ? "0" : rest.substr(first);
  if (base == 16) {
    if (digits.size() > 8) return std::nullopt;
    std::uint32_t pattern = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), pattern, 16);
    std::int64_t value = static_cast<std::int32_t>(pattern);
    if (negative) value = -value;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));  // wraps like the pattern
  }
  if (digits.size() > 10) return std::nullopt;
  std::int64_t magnitude = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, 10);
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

void CheckTextToInt(const Text& text) {
  const std::optional<std::int32_t> expected = ReferenceNumber(text);
  // Two defaults, so a number that equals one of them is still told apart.
  const std::int32_t a = TextToIntDef(text, 0x5A5A5A5A);
  const std::int32_t b = TextToIntDef(text, -0x5A5A5A5B);
  if (expected) {
    Check(a == *expected && b == *expected, "TextToIntDef misreads a number");
  } else {
    Check(a == 0x5A5A5A5A && b == -0x5A5A5A5B, "TextToIntDef reads a number where there is none");
  }
}

void NumberCheck(TReader& in) {
  const std::uint8_t* bytes = in.Here();
  const std::size_t size = in.Left();
  Text narrow;
  for (std::size_t i = 0; i < size; ++i) narrow.push_back(bytes[i]);
  CheckTextToInt(narrow);
  Text wide;
  for (std::size_t i = 0; i + 1 < size; i += 2) wide.push_back(static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8));
  CheckTextToInt(wide);
}

// --- 1: extended precision -----------------------------------------------------

#if LDBL_MANT_DIG == 64
long double AsLongDouble(TExtended x) { return std::ldexp(static_cast<long double>(x.Significand()), x.Exponent()); }

void ExtendedCheck(TReader& in) {
  // Both operands of a division below 2^63, as its contract asks.
  const std::uint64_t num = in.Take(8) >> 1;
  const std::uint64_t den = (in.Take(8) >> 1) | 1;
  const std::uint64_t whole = in.Take(8);
  const TExtended quotient = TExtended::Divide(num, den);
  const long double q = static_cast<long double>(num) / static_cast<long double>(den);
  Check(AsLongDouble(quotient) == q, "Divide differs from long double");
  Check(quotient.IsZero() || quotient.Significand() >> 63 == 1, "Divide left the significand unnormalised");
  const TExtended integer = TExtended::FromInteger(whole);
  Check(AsLongDouble(integer) == static_cast<long double>(whole), "FromInteger is not exact");
  const long double product = q * static_cast<long double>(whole);
  Check(AsLongDouble(quotient * integer) == product, "multiplication differs from long double");
  if (product < 2147483648.0L)
    Check(FloorToInt(quotient * integer) == static_cast<std::int32_t>(std::floor(product)),
          "FloorToInt differs from floor");

  // The tempo itself: v / 50 * base, as the player works it out.
  const auto v = static_cast<std::int32_t>(in.Take(1) % 100 + 1);
  for (const std::int32_t base : {ShortNoteMs, LongNoteMs, NoteGapMs, RestMs}) {
    const long double exact = static_cast<long double>(v) / 50.0L * static_cast<long double>(base);
    Check(TempoDuration(v, base) == static_cast<std::int32_t>(std::floor(exact)),
          "a tempo duration differs from long double");
  }
}
#else
void ExtendedCheck(TReader&) {}
#endif

// --- 2: splitting --------------------------------------------------------------

std::vector<Text> NaiveSplit(Text text, const Text& delimiter) {
  std::vector<Text> pieces;
  if (text.empty() || delimiter.empty()) return pieces;
  Text remainder = text;
  while (!remainder.empty()) {
    std::size_t p = 0;  // 1-based, 0 for not found
    for (std::size_t i = 0; i + delimiter.size() <= remainder.size(); ++i) {
      if (remainder.compare(i, delimiter.size(), delimiter) == 0) {
        p = i + 1;
        break;
      }
    }
    if (p == 0) {
      pieces.push_back(remainder);
      break;
    }
    if (p > 1) pieces.push_back(remainder.substr(0, p - 1));
    remainder = remainder.substr(p - 1 + delimiter.size());
  }
  return pieces;
}

// Characters from a small alphabet, so that delimiters turn up often.
Text SmallAlphabet(const std::uint8_t* bytes, std::size_t size) {
  static constexpr char16_t kAlphabet[] = {u' ', u'a', u'b', u'\r', u'\n', u'\t', u'#', u'\u00E9'};
  Text text;
  for (std::size_t i = 0; i < size; ++i) text.push_back(bytes[i] < 0xC0 ? kAlphabet[bytes[i] % 8] : bytes[i]);
  return text;
}

void SplitCheck(TReader& in) {
  const auto delimiterLength = static_cast<std::size_t>(in.Take(1) % 4);
  const Text delimiter = SmallAlphabet(in.Here(), std::min(delimiterLength, in.Left()));
  in.Take(static_cast<int>(delimiter.size()));
  const Text text = SmallAlphabet(in.Here(), in.Left());
  const std::vector<Text> expected = NaiveSplit(text, delimiter);
  Check(SplitText(text, delimiter) == expected, "SplitText differs from the rule");
  TSplitter splitter(text, delimiter);
  std::vector<Text> iterated;
  for (TextView piece; splitter.Next(piece);) iterated.emplace_back(piece);
  Check(iterated == expected, "TSplitter differs from the rule");
  if (delimiter == u" ") {
    for (const Text& piece : expected)
      Check(!piece.empty() && piece.find(u' ') == Text::npos, "a word is empty or holds a space");
  }
}

// --- 3: copying ----------------------------------------------------------------

Text NaiveCopy(const Text& text, __int128 start, __int128 count) {
  Text result;
  for (__int128 i = start < 1 ? 1 : start; i <= static_cast<__int128>(text.size()) && result.size() < count; ++i)
    result.push_back(text[static_cast<std::size_t>(i - 1)]);
  return result;
}

void CopyCheck(TReader& in) {
  const auto start = static_cast<std::int64_t>(in.Take(8));
  const auto count = static_cast<std::int64_t>(in.Take(8));
  // Small values far more often than huge ones.
  const std::int64_t smallStart = static_cast<std::int8_t>(start & 0xFF);
  const std::int64_t smallCount = static_cast<std::int8_t>(count & 0xFF);
  const Text text = SmallAlphabet(in.Here(), in.Left());
  for (const std::int64_t s : {start, smallStart}) {
    for (const std::int64_t c : {count, smallCount}) {
      Check(CopyText(text, s, c) == NaiveCopy(text, s, c), "CopyText differs");
      Check(LeftText(text, c) == NaiveCopy(text, 1, c), "LeftText differs");
      if (c >= 0 && c <= static_cast<std::int64_t>(text.size()))
        Check(RightText(text, c) == NaiveCopy(text, static_cast<__int128>(text.size()) - c + 1, c),
              "RightText differs");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  TReader in(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0: NumberCheck(in); break;
    case 1: ExtendedCheck(in); break;
    case 2: SplitCheck(in); break;
    default: CopyCheck(in); break;
  }
  return 0;
}
