#pragma once
// Texts, numbers and the language rule: the standard library only (the
// platform's part is in posix/ and win32/).
//
// Texts are UTF-16 ("wide") strings, one code unit per character, so that the
// 1-based positions below count characters exactly as the song notation does.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

using Text = std::u16string;
using TextView = std::u16string_view;

// --- Language -------------------------------------------------------------

// Locale identifier of Swedish as used in Sweden; every other value is English.
inline constexpr std::uint32_t kLocaleSwedishSweden = 1053;
inline constexpr std::uint32_t kLocaleEnglishUS = 1033;

// The program's command line: index 0 is the executable, the rest are the
// parameters. Set once by the entry; tests set their own.
void SetCommandLine(std::vector<Text> arguments);
const std::vector<Text>& CommandLine();

// The locale identifier of the user-interface thread, compared whole by
// IsSwedish. On Windows it is GetThreadLocale's value as it stands (2077,
// Swedish as used in Finland, stays 2077), and 1033 when that gives 0.
// Elsewhere there is no thread locale: 1053 for sv_SE and 1033 for anything
// else, read anew at every call from LC_ALL, else LC_MESSAGES, else LANG.
std::uint32_t LocaleIdentifier();

// The system announced changed settings: the thread takes the user's default
// locale again, so LocaleIdentifier follows it from now on. On POSIX the
// identifier is read from the environment at every call anyway.
void ResetLocaleIdentifier();

// True for Swedish texts: "/SWEDISH" or "/ENGLISH" (any case, whole
// parameter, the first one wins), else the locale. Never cached.
bool IsSwedish();

inline Text ChooseText(bool swedish, Text swedishText, Text englishText) {
  return swedish ? std::move(swedishText) : std::move(englishText);
}

// --- Text primitives --------------------------------------------------------

// The simple (one to one) case mapping of one code point by the platform's
// rules: the window system's on Windows (CharUpperBuffW, CharLowerBuffW,
// which leave code points beyond the basic plane alone), and elsewhere,
// where the window system has none, Unicode's simple case mapping
// (CaseTables.h, the C library's own rules in C.UTF-8). A code point
// without a mapping maps to itself. The settings file's names and the texts
// below are compared and converted by it alike.
char32_t UpperChar(char32_t c);
char32_t LowerChar(char32_t c);

// Every character mapped by UpperChar or LowerChar; the length never
// changes. Surrogates stay as they are, so do characters whose mapping
// would leave the basic plane.
Text UpperText(TextView text);
Text LowerText(TextView text);

// One character per byte, the byte's value (0 to 255) as its code.
Text WidenText(std::string_view bytes);

// The non-empty pieces between delimiters, in order. Linear in the length of
// the text. An empty text or delimiter gives no pieces.
std::vector<Text> SplitText(TextView text, TextView delimiter);

// Iterates the pieces of SplitText without storing them all, for texts that
// may be huge.
class TSplitter {
 public:
  TSplitter(TextView text, TextView delimiter);
  // The next piece, or false when none is left.
  bool Next(TextView& piece);

 private:
  TextView remainder_;
  TextView delimiter_;
};

// Characters from the 1-based position `start` on, at most `count` of them.
Text CopyText(TextView text, std::int64_t start, std::int64_t count);
Text LeftText(TextView text, std::int64_t count);
Text RightText(TextView text, std::int64_t count);

inline bool IsInRange(std::int32_t value, std::int32_t low, std::int32_t high) { return low <= value && value <= high; }

// An optional sign, then decimal digits within the 32-bit signed range, or up
// to eight significant hexadecimal digits after "$", "x", "X", "0x" or "0X"
// taken as a 32-bit two's-complement pattern. Anything else gives `fallback`.
std::int32_t TextToIntDef(TextView text, std::int32_t fallback);

// Groups of three with the user's thousands separator; a negative value loses
// its sign (pattern "#,###;#,###;0").
Text FormatInteger(std::int32_t value);

// Conversions at the edges of the program.
Text FromUtf8(std::string_view utf8);
// The character at the start of non-empty UTF-8 text. A malformed or
// overlong sequence and an encoded surrogate are not Valid; Length then
// covers the bytes of the bad sequence (its lead and the continuation bytes
// after it), at least one.
struct TUtf8Char {
  char32_t Code;
  std::size_t Length;
  bool Valid;
};
TUtf8Char DecodeUtf8(std::string_view utf8);
std::string ToUtf8(TextView text);

}  // namespace velmora
