/*
 * Keeps the command line, picks the language from it, and supplies the text primitives: case
 * mapping, splitting, slicing, number conversion and UTF-8 to UTF-16 and back. The command line is
 * the only state kept here, so it must be stored before the language is asked for, or the switches
 * in it go unseen. The other functions work on their arguments alone, apart from what the platform
 * layer supplies, such as the locale's thousands separator. Malformed input gives a fallback, an
 * empty text or a replacement character, not an exception.
 */
#include "toolz/Toolz.h"

#include <algorithm>
#include <limits>

#include "toolz/ToolzPlatform.h"

namespace velmora {

// --- Language -------------------------------------------------------------

namespace {

// A local static is built at the first call, so code that runs during static initialization
// elsewhere can use it too.
std::vector<Text>& CommandLineStore() {
  static std::vector<Text> arguments;
  return arguments;
}

}  // namespace

void SetCommandLine(std::vector<Text> arguments) { CommandLineStore() = std::move(arguments); }

// Refers to the store itself, so a later SetCommandLine changes what the caller holds.
const std::vector<Text>& CommandLine() { return CommandLineStore(); }

bool IsSwedish() {
  const std::vector<Text>& arguments = CommandLine();
  // Index 0 is skipped as the program's own name. The first switch that matches decides, so
  // "/english /swedish" gives English; the locale counts only when neither is present.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const Text parameter = UpperText(arguments[i]);
    if (parameter == u"/SWEDISH") return true;
    if (parameter == u"/ENGLISH") return false;
  }
  return LocaleIdentifier() == kLocaleSwedishSweden;
}

// --- Text primitives --------------------------------------------------------

namespace {

// Maps in place, one UTF-16 unit to one, so the result is always as long as the input.
template <typename Map>
Text MapEachUnit(TextView text, Map map) {
  Text result(text);
  for (char16_t& unit : result) {
    // Half of a surrogate pair is no character by itself; mapping it could break the pair.
    if (unit >= 0xD800 && unit <= 0xDFFF) continue;
    const char32_t mapped = map(unit);
    // A mapping that does not fit one unit leaves the character as it was.
    if (mapped <= 0xFFFF) unit = static_cast<char16_t>(mapped);
  }
  return result;
}

}  // namespace

Text UpperText(TextView text) { return MapEachUnit(text, UpperChar); }

Text LowerText(TextView text) { return MapEachUnit(text, LowerChar); }

Text WidenText(std::string_view bytes) {
  Text result(bytes.size(), u'\0');
  // Through unsigned char, because a signed char would extend its sign: byte E9 must become
  // U+00E9, not U+FFE9.
  std::transform(bytes.begin(), bytes.end(), result.begin(),
                 [](char byte) { return static_cast<char16_t>(static_cast<unsigned char>(byte)); });
  return result;
}

// Both views are kept, not copied, so the caller's text and delimiter must outlive the splitter.
// An empty delimiter gives no pieces at all; searching for it would match at once and never
// advance.
TSplitter::TSplitter(TextView text, TextView delimiter)
    : remainder_(delimiter.empty() ? TextView() : text), delimiter_(delimiter) {}

bool TSplitter::Next(TextView& piece) {
  // The remainder only ever shrinks from the front, so a whole split is
  // linear in the text (apart from the search itself).
  while (!remainder_.empty()) {
    const std::size_t found = remainder_.find(delimiter_);
    if (found == TextView::npos) {
      piece = remainder_;
      remainder_ = {};
      return true;
    }
    const TextView candidate = remainder_.substr(0, found);
    remainder_.remove_prefix(found + delimiter_.size());
    // Empty pieces are passed over: "a,,b," split at "," gives "a" and "b".
    if (!candidate.empty()) {
      piece = candidate;
      return true;
    }
  }
  return false;
}

std::vector<Text> SplitText(TextView text, TextView delimiter) {
  std::vector<Text> pieces;
  TSplitter splitter(text, delimiter);
  TextView piece;
  while (splitter.Next(piece)) pieces.emplace_back(piece);
  return pieces;
}

Text CopyText(TextView text, std::int64_t start, std::int64_t count) {
  // A start before the first character counts from the first one; the count
  // is not shortened by that.
  const auto length = static_cast<std::int64_t>(text.size());
  // Positions count from 1. With start -1 and count 2, "abc" gives "ab".
  if (start < 1) start = 1;
  if (count <= 0 || start > length) return {};
  const std::int64_t available = length - start + 1;
  // Taking the smaller count avoids adding start and count, which could overflow for a huge count.
  return Text(text.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(std::min(count, available))));
}

Text LeftText(TextView text, std::int64_t count) { return CopyText(text, 1, count); }

Text RightText(TextView text, std::int64_t count) {
  const auto length = static_cast<std::int64_t>(text.size());
  if (count <= 0) return {};
  // Clamped first so that length - count + 1 cannot overflow.
  return CopyText(text, length - std::min(count, length) + 1, count);
}

namespace {

// Returns -1 for a character that is no hex digit.
int HexDigitValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// A leading 0 alone is no prefix, so "012" goes on to be read as decimal.
std::size_t HexPrefixLength(TextView text) {
  if (text.starts_with(u"0x") || text.starts_with(u"0X")) return 2;
  if (text.starts_with(u"$") || text.starts_with(u"x") || text.starts_with(u"X")) return 1;
  return 0;
}

}  // namespace

// The whole text must be a number: a blank, a lone sign or a trailing letter gives the fallback.
// The sign comes before any hex prefix, as in "-$1F".
std::int32_t TextToIntDef(TextView text, std::int32_t fallback) {
  bool negative = false;
  if (!text.empty() && (text.front() == u'+' || text.front() == u'-')) {
    negative = text.front() == u'-';
    text.remove_prefix(1);
  }

  if (const std::size_t prefix = HexPrefixLength(text); prefix != 0) {
    text.remove_prefix(prefix);
    if (text.empty()) return fallback;
    std::uint32_t pattern = 0;
    int significant = 0;
    for (const char16_t c : text) {
      const int digit = HexDigitValue(c);
      if (digit < 0) return fallback;
      // Leading zeros do not count towards the eight digits that fill 32 bits, so "$0000000001" is
      // still 1.
      if (significant > 0 || digit != 0) ++significant;
      if (significant > 8) return fallback;
      pattern = (pattern << 4) | static_cast<std::uint32_t>(digit);
    }
    // The pattern is two's complement; a minus sign wraps within 32 bits.
    if (negative) pattern = 0u - pattern;
    // "$FFFFFFFF" gives -1, and so does "-$1".
    return static_cast<std::int32_t>(pattern);
  }

  if (text.empty()) return fallback;
  // One past the largest magnitude, so the loop can stop before overflowing.
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 2;
  std::int64_t magnitude = 0;
  for (const char16_t c : text) {
    if (c < u'0' || c > u'9') return fallback;
    // Once at the limit the magnitude stays there, however many digits follow, while the rest is
    // still checked for non-digits.
    magnitude = std::min(magnitude * 10 + (c - u'0'), kLimit);
  }
  // Judged after the sign is applied, since the negative side reaches one further: "-2147483648"
  // is accepted, "2147483648" gives the fallback.
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
    return fallback;
  }
  return static_cast<std::int32_t>(value);
}

Text FormatInteger(std::int32_t value) {
  // The pattern "#,###;#,###;0": always groups of three, never a sign, and
  // the separator of the user's locale whatever its own number options say.
  const Text separator = UserThousandsSeparator();
  // Widened before negating, because the smallest 32-bit value has no positive counterpart in 32
  // bits.
  std::uint64_t magnitude =
      value < 0 ? static_cast<std::uint64_t>(-std::int64_t{value}) : static_cast<std::uint64_t>(value);
  std::u16string digits;
  // Digits come out lowest first; the loop runs at least once, so zero gives "0".
  do {
    digits.push_back(static_cast<char16_t>(u'0' + magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);

  Text result;
  for (std::size_t i = digits.size(); i > 0; --i) {
    result.push_back(digits[i - 1]);
    // i - 1 digits are still to come. For 1234567 a separator follows when 6 and 3 remain, giving
    // the groups 1, 234 and 567.
    if (i > 1 && (i - 1) % 3 == 0) result += separator;
  }
  return result;
}

// UTF-8 by hand: the standard library has no converter left that is not
// deprecated.
TUtf8Char DecodeUtf8(std::string_view utf8) {
  // The text must not be empty, as the first byte is read unchecked. The length returned is at
  // least 1 even for invalid input, so callers that step by it always advance.
  const auto byte = [&utf8](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t length = 0;
  char32_t code = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1Fu, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0Fu, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07u, minimum = 0x10000;
  } else {
    return {0, 1, false};
  }
  for (std::size_t i = 1; i < length; ++i) {
    // Only the bytes before the offending one are consumed, so it is looked at again as a possible
    // start: E2 82 41 gives one invalid sequence of length 2, then "A".
    if (i >= utf8.size() || (byte(i) & 0xC0) != 0x80) return {0, i, false};
    code = (code << 6) | (byte(i) & 0x3Fu);
  }
  // The minimum rejects overlong forms: C0 80 decodes to 0, below the 0x80 that two bytes must
  // reach.
  const bool valid = code >= minimum && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
  return {code, length, valid};
}

// A malformed or overlong sequence, an encoded surrogate and a lone
// surrogate each become U+FFFD.
Text FromUtf8(std::string_view utf8) {
  Text result;
  // Enough for any input, since no sequence yields more units than it has bytes.
  result.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const TUtf8Char c = DecodeUtf8(utf8.substr(i));
    i += c.Length;
    if (!c.Valid) {
      result.push_back(u'\uFFFD');
    } else if (c.Code >= 0x10000) {
      // U+1F600 leaves F600 here, which splits into D83D and DE00.
      const char32_t code = c.Code - 0x10000;
      result.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      result.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      result.push_back(static_cast<char16_t>(c.Code));
    }
  }
  return result;
}

std::string ToUtf8(TextView text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t code = text[i];
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // The reverse of the split in FromUtf8: D83D DE00 gives U+1F600. The low half is then
      // skipped so that it is not taken for a lone surrogate.
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
    if (code < 0x80) {
      result.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      result.push_back(static_cast<char>(0xC0 | (code >> 6)));
      result.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      // U+20AC, for one, becomes E2 82 AC.
      result.push_back(static_cast<char>(0xE0 | (code >> 12)));
      result.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      result.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      result.push_back(static_cast<char>(0xF0 | (code >> 18)));
      result.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      result.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      result.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return result;
}

}  // namespace velmora
