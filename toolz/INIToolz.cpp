#include "toolz/INIToolz.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "toolz/FileEncoding.h"
#include "toolz/FileToolz.h"
#include "toolz/SettingsPath.h"
#include "toolz/Toolz.h"

namespace velmora {

namespace {

// In UTF-16 code units, as the platform's profile reader counts.
constexpr std::size_t kMaxValueLength = 2047;

#ifdef _WIN32
constexpr std::string_view kNewFileLineBreak = "\r\n";
#else
constexpr std::string_view kNewFileLineBreak = "\n";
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
char32_t FoldCase(char32_t c) { return LowerChar(UpperChar(c)); }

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
struct TLine {
  std::size_t Begin;
  std::size_t End;
  std::size_t Next;
};

// Walks the lines in place, keeping nothing per line: a file of many short
// lines costs no more than its bytes. visit returns false to stop.
template <class Visit>
void ForEachLine(std::string_view bytes, Visit visit) {
  std::size_t begin = 0;
  // A UTF-8 byte-order mark belongs to no line, so the first header still
  // matches; it is kept when the file is written back.
  if (bytes.starts_with("\xEF\xBB\xBF")) begin = 3;
  while (begin < bytes.size()) {
    const std::size_t end = std::min(bytes.find_first_of("\r\n", begin), bytes.size());
    std::size_t next = end == bytes.size() ? end : end + 1;
    if (end < bytes.size() && bytes[end] == '\r' && next < bytes.size() && bytes[next] == '\n') ++next;
    if (!visit(TLine{begin, end, next})) return;
    begin = next;
  }
}

enum class TLineKind { kOther, kSection, kKey };

struct TParsedLine {
  TLineKind Kind = TLineKind::kOther;
  std::string_view Name;   // section or key name, trimmed
  std::string_view Value;  // trimmed, keys only
};

TParsedLine ParseLine(std::string_view text) {
  text = TrimBlanks(text);
  if (text.empty() || text.front() == ';' || text.front() == '#') return {};
  if (text.front() == '[') {
    text.remove_prefix(1);
    return {TLineKind::kSection, TrimBlanks(text.substr(0, text.find(']'))), {}};
  }
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) return {};
  return {TLineKind::kKey, TrimBlanks(text.substr(0, equals)), TrimBlanks(text.substr(equals + 1))};
}

// Where the keys of one section stand. Only the first section of the name
// counts, and in it the first line of each key, for reading and writing
// alike.
struct TSectionPlace {
  std::optional<TLine> SectionLine;
  std::optional<TLine> LastKeyLine;            // of that section
  std::vector<std::optional<TLine>> KeyLines;  // one per key asked for
};

// All the keys in one pass over the file.
TSectionPlace FindKeys(std::string_view bytes, std::string_view section, const std::vector<std::string_view>& keys) {
  TSectionPlace place;
  place.KeyLines.resize(keys.size());
  ForEachLine(bytes, [&](const TLine& line) {
    const TParsedLine parsed = ParseLine(bytes.substr(line.Begin, line.End - line.Begin));
    if (parsed.Kind == TLineKind::kSection) {
      if (place.SectionLine) return false;
      if (NamesMatch(parsed.Name, section)) place.SectionLine = line;
    } else if (parsed.Kind == TLineKind::kKey && place.SectionLine) {
      place.LastKeyLine = line;
      for (std::size_t k = 0; k < keys.size(); ++k) {
        if (!place.KeyLines[k] && NamesMatch(parsed.Name, keys[k])) place.KeyLines[k] = line;
      }
    }
    return true;
  });
  return place;
}

// The profile reader drops one pair of matching quotes around a value.
std::string_view Unquoted(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value.remove_prefix(1);
    value.remove_suffix(1);
  }
  return value;
}

std::string EffectivePath(const std::string& fileName) { return fileName.empty() ? SettingsPath() : fileName; }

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

// The file with the keys of one section set, built in one pass by copying
// the spans between the changed lines. The same file as setting the keys
// one after another: missing keys follow the section's last key in the
// order given, and a missing section comes at the end with all of them.
std::string WithKeysSet(std::string_view bytes, std::string_view section,
                        const std::vector<std::pair<std::string, std::string>>& values) {
  std::vector<std::string_view> keys;
  for (const auto& [key, value] : values) keys.push_back(key);
  const TSectionPlace place = FindKeys(bytes, section, keys);
  const std::string_view lineBreak = LineBreakOf(bytes);

  struct TEdit {
    std::size_t Begin, End;  // the span of the old bytes that is replaced
    std::string Text;
  };
  std::vector<TEdit> edits;
  std::string missing;  // the lines of keys the section lacks
  for (std::size_t k = 0; k < values.size(); ++k) {
    // A key given twice: the last value wins, as two writes would leave it.
    bool later = false;
    for (std::size_t j = k + 1; j < values.size() && !later; ++j) later = NamesMatch(keys[j], keys[k]);
    if (later) continue;
    const std::string keyLine = values[k].first + "=" + values[k].second;
    if (place.KeyLines[k]) {
      edits.push_back({place.KeyLines[k]->Begin, place.KeyLines[k]->End, keyLine});
    } else {
      missing += keyLine;
      missing += lineBreak;
    }
  }

  std::string tail;  // added at the end of the file
  if (!missing.empty()) {
    if (place.SectionLine) {
      const TLine& after = place.LastKeyLine.value_or(*place.SectionLine);
      // The last line had no break.
      edits.push_back({after.Next, after.Next, (after.Next == after.End ? std::string(lineBreak) : "") + missing});
    } else {
      if (!bytes.empty() && bytes.back() != '\n' && bytes.back() != '\r') tail += lineBreak;
      tail += "[";
      tail += section;
      tail += "]";
      tail += lineBreak;
      tail += missing;
    }
  }
  std::sort(edits.begin(), edits.end(), [](const TEdit& a, const TEdit& b) { return a.Begin < b.Begin; });

  std::size_t size = bytes.size() + tail.size();
  for (const TEdit& edit : edits) size += edit.Text.size();
  std::string result;
  result.reserve(size);
  std::size_t copied = 0;
  for (const TEdit& edit : edits) {
    result.append(bytes.substr(copied, edit.Begin - copied));
    result += edit.Text;
    copied = edit.End;
  }
  result.append(bytes.substr(copied));
  result += tail;
  return result;
}

// The values of keys of one section, read in one pass.
std::vector<std::optional<std::string>> ReadValues(const std::string& section,
                                                   const std::vector<std::string_view>& keys,
                                                   const std::string& fileName) {
  std::vector<std::optional<std::string>> values(keys.size());
  const std::string path = EffectivePath(fileName);
  if (path.empty()) return values;
  files::TFileContent file = files::ReadRegularFile(path);
  if (file.Status != files::TFileContent::kRead) return values;
  const TDecodedFile decoded = DecodeFile(std::move(file.Bytes));
  const std::string_view text = decoded.Text;
  const TSectionPlace place = FindKeys(text, section, keys);
  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (!place.KeyLines[k]) continue;
    const TLine& line = *place.KeyLines[k];
    const std::string_view value = ParseLine(text.substr(line.Begin, line.End - line.Begin)).Value;
    values[k] = std::string(CutToMaxLength(Unquoted(value)));
  }
  return values;
}

std::int32_t ToInteger(const std::optional<std::string>& value, std::int32_t fallback) {
  if (!value) return fallback;
  // A number is ASCII; any other byte widens to a character that is no
  // digit, so the text is no number, as it would be decoded.
  const std::string_view trimmed = TrimBlanks(*value);
  Text text;
  text.reserve(trimmed.size());
  for (const char c : trimmed) text.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  return TextToIntDef(text, fallback);
}

}  // namespace

std::optional<std::string> ReadIniString(const std::string& section, const std::string& key,
                                         const std::string& fileName) {
  try {
    return ReadValues(section, {key}, fileName)[0];
  } catch (...) {
    return std::nullopt;
  }
}

std::vector<std::optional<std::string>> ReadIniStrings(const std::string& section, const std::vector<std::string>& keys,
                                                       const std::string& fileName) {
  try {
    return ReadValues(section, {keys.begin(), keys.end()}, fileName);
  } catch (...) {
    return std::vector<std::optional<std::string>>(keys.size());
  }
}

std::int32_t ReadIniInteger(const std::string& section, const std::string& key, std::int32_t fallback,
                            const std::string& fileName) {
  try {
    return ToInteger(ReadValues(section, {key}, fileName)[0], fallback);
  } catch (...) {
    return fallback;
  }
}

std::vector<std::int32_t> ReadIniIntegers(const std::string& section,
                                          const std::vector<std::pair<std::string, std::int32_t>>& keys,
                                          const std::string& fileName) {
  std::vector<std::int32_t> numbers;
  for (const auto& [key, fallback] : keys) numbers.push_back(fallback);
  try {
    std::vector<std::string_view> names;
    for (const auto& [key, fallback] : keys) names.push_back(key);
    const auto values = ReadValues(section, names, fileName);
    for (std::size_t k = 0; k < keys.size(); ++k) numbers[k] = ToInteger(values[k], keys[k].second);
  } catch (...) {
  }
  return numbers;
}

void WriteIniInteger(const std::string& section, const std::string& key, std::int32_t value,
                     const std::string& fileName) {
  WriteIniIntegers(section, {{key, value}}, fileName);
}

void WriteIniIntegers(const std::string& section, const std::vector<std::pair<std::string, std::int32_t>>& values,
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
    std::vector<std::pair<std::string, std::string>> texts;
    for (const auto& [key, value] : values) texts.emplace_back(key, std::to_string(value));
    TDecodedFile decoded = DecodeFile(std::move(file.Bytes));
    std::string text = WithKeysSet(decoded.Text, section, texts);
    decoded.Text = {};  // the old text is not needed any more: at most two copies at once
    if (decoded.Encoding != TDecodedFile::kBytes) text = EncodeFile(decoded, text);
    files::WriteFileAtomically(path, text);
  } catch (...) {
    // Settings that cannot be saved are simply not saved.
  }
}

}  // namespace velmora
