#include "toolz/INIToolz.h"

#include <cstdlib>
#include <string_view>
#include <vector>

#include "toolz/FileToolz.h"
#include "toolz/Toolz.h"

#ifdef _WIN32
#include "toolz/Win32.h"
#else
#include <locale.h>

#include <cwctype>
#endif

namespace velmora {

namespace {

// In UTF-16 code units, as the platform's profile reader counts.
constexpr std::size_t kMaxValueLength = 2047;

#ifdef _WIN32
constexpr std::string_view kNewFileLineBreak = "\r\n";
constexpr std::string_view kPathSeparators = "/\\:";
#else
constexpr std::string_view kNewFileLineBreak = "\n";
constexpr std::string_view kPathSeparators = "/";
#endif

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// One character at the start of UTF-8 text. A byte that begins no valid
// sequence stands for itself, as a code beyond Unicode that equals no
// character but that same byte.
TUtf8Char FirstChar(std::string_view text) {
  const TUtf8Char c = DecodeUtf8(text);
  if (c.Valid) return c;
  return {0x110000u + static_cast<unsigned char>(text[0]), 1, false};
}

// Letter case folded by the platform's rules: upper, then lower case, so
// that the long s matches s and the Kelvin sign matches k.
char32_t FoldCase(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
#ifdef _WIN32
  if (c > 0xFFFF) return c;
  wchar_t unit = static_cast<wchar_t>(c);
  CharUpperBuffW(&unit, 1);
  CharLowerBuffW(&unit, 1);
  return static_cast<char32_t>(unit);
#else
  // Fixed rules rather than the user's locale, which may not even be UTF-8.
  static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  if (utf8 == locale_t{} || c > 0x10FFFF) return c;
  const auto wide = static_cast<wint_t>(c);
  return static_cast<char32_t>(::towlower_l(::towupper_l(wide, utf8), utf8));
#endif
}

bool NamesMatch(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    const TUtf8Char ca = FirstChar(a);
    const TUtf8Char cb = FirstChar(b);
    if (ca.Code != cb.Code && FoldCase(ca.Code) != FoldCase(cb.Code)) return false;
    a.remove_prefix(ca.Length);
    b.remove_prefix(cb.Length);
  }
  return a.empty() && b.empty();
}

// The longest start of value that fits the reader's limit, never cutting a
// character in two.
std::string_view CutToMaxLength(std::string_view value) {
  std::size_t units = 0;
  std::size_t bytes = 0;
  while (bytes < value.size()) {
    const TUtf8Char c = FirstChar(value.substr(bytes));
    const std::size_t width = c.Valid && c.Code > 0xFFFF ? 2 : 1;
    if (units + width > kMaxValueLength) break;
    units += width;
    bytes += c.Length;
  }
  return value.substr(0, bytes);
}

// One line of the file as byte offsets: [begin, end) is its text without the
// line break, next is where the following line begins. A line ends at LF,
// at CRLF or at a CR on its own.
struct Line {
  std::size_t begin;
  std::size_t end;
  std::size_t next;
};

std::vector<Line> SplitLines(std::string_view bytes) {
  std::vector<Line> lines;
  std::size_t begin = 0;
  // A UTF-8 byte-order mark belongs to no line, so the first header still
  // matches; it is kept when the file is written back.
  if (bytes.starts_with("\xEF\xBB\xBF")) begin = 3;
  while (begin < bytes.size()) {
    const std::size_t end = bytes.find_first_of("\r\n", begin);
    if (end == std::string_view::npos) {
      lines.push_back({begin, bytes.size(), bytes.size()});
      break;
    }
    std::size_t next = end + 1;
    if (bytes[end] == '\r' && next < bytes.size() && bytes[next] == '\n') ++next;
    lines.push_back({begin, end, next});
    begin = next;
  }
  return lines;
}

enum class LineKind { kOther, kSection, kKey };

struct ParsedLine {
  LineKind kind = LineKind::kOther;
  std::string_view name;   // section or key name, trimmed
  std::string_view value;  // trimmed, keys only
};

ParsedLine ParseLine(std::string_view text) {
  text = TrimBlanks(text);
  if (text.empty() || text.front() == ';' || text.front() == '#') return {};
  if (text.front() == '[') {
    text.remove_prefix(1);
    return {LineKind::kSection, TrimBlanks(text.substr(0, text.find(']'))), {}};
  }
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) return {};
  return {LineKind::kKey, TrimBlanks(text.substr(0, equals)), TrimBlanks(text.substr(equals + 1))};
}

// Where a key stands. Only the first section of the name counts, and in it
// the first line of the key, for reading and writing alike.
struct KeyPlace {
  std::optional<std::size_t> sectionLine;
  std::optional<std::size_t> keyLine;
  std::optional<std::size_t> lastKeyLine;  // of that section
};

KeyPlace FindKey(std::string_view bytes, const std::vector<Line>& lines, std::string_view section,
                 std::string_view key) {
  KeyPlace place;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const ParsedLine parsed = ParseLine(bytes.substr(lines[i].begin, lines[i].end - lines[i].begin));
    if (parsed.kind == LineKind::kSection) {
      if (place.sectionLine) break;
      if (NamesMatch(parsed.name, section)) place.sectionLine = i;
    } else if (parsed.kind == LineKind::kKey && place.sectionLine) {
      place.lastKeyLine = i;
      if (!place.keyLine && NamesMatch(parsed.name, key)) place.keyLine = i;
    }
  }
  return place;
}

std::string EffectivePath(const std::string& fileName) {
  return fileName.empty() ? SettingsPath() : fileName;
}

// A new line ends like the file's first LF or CRLF line; a file that ends
// its lines with CR alone gets CR.
std::string_view LineBreakOf(std::string_view bytes) {
  const std::size_t feed = bytes.find('\n');
  if (feed != std::string_view::npos) {
    return feed > 0 && bytes[feed - 1] == '\r' ? std::string_view("\r\n") : std::string_view("\n");
  }
  if (bytes.find('\r') != std::string_view::npos) return "\r";
  return kNewFileLineBreak;
}

std::string WithKeySet(const std::string& bytes, const std::string& section, const std::string& key,
                       const std::string& value) {
  const std::vector<Line> lines = SplitLines(bytes);
  const KeyPlace place = FindKey(bytes, lines, section, key);
  const std::string_view lineBreak = LineBreakOf(bytes);
  const std::string keyLine = key + "=" + value;

  std::string result;
  if (place.keyLine) {
    const Line& line = lines[*place.keyLine];
    result.append(bytes, 0, line.begin);
    result += keyLine;
    result.append(bytes, line.end);
  } else if (place.sectionLine) {
    const Line& after = lines[place.lastKeyLine.value_or(*place.sectionLine)];
    result.append(bytes, 0, after.next);
    if (after.next == after.end) result += lineBreak;  // the last line had no break
    result += keyLine;
    result += lineBreak;
    result.append(bytes, after.next);
  } else {
    result = bytes;
    if (!result.empty() && result.back() != '\n' && result.back() != '\r') result += lineBreak;
    result += "[" + section + "]";
    result += lineBreak;
    result += keyLine;
    result += lineBreak;
  }
  return result;
}

}  // namespace

std::string SettingsPathFor(const std::string& executablePath) {
  const std::size_t separator = executablePath.find_last_of(kPathSeparators);
  const std::size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
  const std::size_t dot = executablePath.rfind('.');
  const bool hasExtension = dot != std::string::npos && dot >= nameStart;
  return (hasExtension ? executablePath.substr(0, dot) : executablePath) + ".INI";
}

std::string ExecutablePath() {
  try {
    return files::RunningExecutablePath();
  } catch (...) {
    return {};
  }
}

std::string UserSettingsPath() {
#ifdef _WIN32
  return {};
#else
  std::string base;
  // A relative XDG_CONFIG_HOME is invalid and ignored.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') {
    base = config;
  } else {
    const std::string home = files::HomeFolder();
    if (home.empty()) return {};
    base = home + (home.ends_with('/') ? "" : "/") + ".config";
  }
  while (base.size() > 1 && base.ends_with('/')) base.pop_back();
  return base + (base == "/" ? "" : "/") + "velmora/velmora.INI";
#endif
}

std::string ChooseSettingsPath(const std::string& executablePath) {
  // Without a known executable there is no settings file, rather than one in
  // whatever the current folder happens to be.
  if (executablePath.empty()) return {};
  const std::string beside = SettingsPathFor(executablePath);
#ifndef _WIN32
  if (!files::Exists(beside) && !files::FolderIsWritable(files::FolderOf(beside))) {
    const std::string user = UserSettingsPath();
    if (!user.empty()) return user;
  }
#endif
  return beside;
}

std::string SettingsPath() {
  static const std::string path = [] {
    try {
      return ChooseSettingsPath(ExecutablePath());
    } catch (...) {
      return std::string();
    }
  }();
  return path;
}

std::optional<std::string> ReadIniString(const std::string& section, const std::string& key,
                                         const std::string& fileName) {
  try {
    const std::string path = EffectivePath(fileName);
    if (path.empty()) return std::nullopt;
    const files::TFileContent file = files::ReadRegularFile(path);
    if (file.Status != files::TFileContent::kRead) return std::nullopt;
    const std::string_view bytes = file.Bytes;
    const std::vector<Line> lines = SplitLines(bytes);
    const KeyPlace place = FindKey(bytes, lines, section, key);
    if (!place.keyLine) return std::nullopt;
    const Line& line = lines[*place.keyLine];
    return std::string(CutToMaxLength(ParseLine(bytes.substr(line.begin, line.end - line.begin)).value));
  } catch (...) {
    return std::nullopt;
  }
}

std::int32_t ReadIniInteger(const std::string& section, const std::string& key,
                            std::int32_t fallback, const std::string& fileName) {
  try {
    const std::optional<std::string> value = ReadIniString(section, key, fileName);
    if (!value) return fallback;
    // A number is ASCII; any other byte widens to a character that is no
    // digit, so the text is no number, as it would be decoded.
    const std::string_view trimmed = TrimBlanks(*value);
    Text text;
    text.reserve(trimmed.size());
    for (const char c : trimmed) text.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    return TextToIntDef(text, fallback);
  } catch (...) {
    return fallback;
  }
}

void WriteIniInteger(const std::string& section, const std::string& key, std::int32_t value,
                     const std::string& fileName) {
  WriteIniIntegers(section, {{key, value}}, fileName);
}

void WriteIniIntegers(const std::string& section,
                      const std::vector<std::pair<std::string, std::int32_t>>& values,
                      const std::string& fileName) {
  try {
    const std::string path = EffectivePath(fileName);
    if (path.empty()) return;
    if (fileName.empty()) {
      // The user's settings folder is made on the first write.
      const std::string folder = files::FolderOf(path);
      if (!folder.empty() && !files::Exists(folder)) files::CreateFolders(folder);
    }

    // Held from the read to the replace: another copy's write comes wholly
    // before or wholly after this one.
    const files::TReplaceLock lock(path);
    if (lock.TimedOut()) return;

    files::TFileContent file = files::ReadRegularFile(path);
    // Something there that cannot be read is left alone rather than replaced
    // by a file holding only these keys.
    if (file.Status == files::TFileContent::kUnreadable) return;
    std::string bytes = std::move(file.Bytes);
    for (const auto& [key, value] : values) bytes = WithKeySet(bytes, section, key, std::to_string(value));
    files::WriteFileAtomically(path, bytes);
  } catch (...) {
    // Settings that cannot be saved are simply not saved.
  }
}

}  // namespace velmora
