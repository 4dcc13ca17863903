#include "toolz/INIToolz.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QString>

#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "toolz/Toolz.h"

#include "toolz/Win32.h"

namespace velmora {

namespace {

constexpr qsizetype kMaxValueLength = 2047;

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

QString DecodeUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool NamesMatch(std::string_view a, std::string_view b) {
  return DecodeUtf8(a).compare(DecodeUtf8(b), Qt::CaseInsensitive) == 0;
}

QString ToQtPath(const std::string& path) {
#ifdef _WIN32
  return QString::fromUtf8(path);
#else
  return QFile::decodeName(QByteArray::fromStdString(path));
#endif
}

// One line of the file as byte offsets: [begin, end) is its text without the
// line break, next is where the following line begins.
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
    const std::size_t feed = bytes.find('\n', begin);
    const std::size_t next = feed == std::string_view::npos ? bytes.size() : feed + 1;
    std::size_t end = feed == std::string_view::npos ? bytes.size() : feed;
    if (end > begin && bytes[end - 1] == '\r') --end;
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

// The whole file, or nothing when it is missing or cannot be read.
std::optional<std::string> ReadWholeFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) return std::nullopt;
  return bytes.toStdString();
}

std::string_view LineBreakOf(std::string_view bytes) {
  const std::size_t feed = bytes.find('\n');
  if (feed == std::string_view::npos) return kNewFileLineBreak;
  return feed > 0 && bytes[feed - 1] == '\r' ? std::string_view("\r\n") : std::string_view("\n");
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
    if (!result.empty() && result.back() != '\n') result += lineBreak;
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
#ifdef _WIN32
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
      const DWORD length =
          GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
      if (length == 0) return {};
      if (length < buffer.size()) {
        return QString::fromWCharArray(buffer.data(), static_cast<qsizetype>(length))
            .toStdString();
      }
      buffer.resize(buffer.size() * 2);
    }
#else
    std::error_code error;
    const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
#endif
  } catch (...) {
    return {};
  }
}

std::string SettingsPath() {
  const std::string executable = ExecutablePath();
  // Without a known executable there is no settings file, rather than one in
  // whatever the current folder happens to be.
  return executable.empty() ? std::string() : SettingsPathFor(executable);
}

std::optional<std::string> ReadIniString(const std::string& section, const std::string& key,
                                         const std::string& fileName) {
  try {
    const std::string path = EffectivePath(fileName);
    if (path.empty()) return std::nullopt;
    const std::optional<std::string> bytes = ReadWholeFile(ToQtPath(path));
    if (!bytes) return std::nullopt;
    const std::vector<Line> lines = SplitLines(*bytes);
    const KeyPlace place = FindKey(*bytes, lines, section, key);
    if (!place.keyLine) return std::nullopt;
    const Line& line = lines[*place.keyLine];
    const std::string_view value =
        ParseLine(std::string_view(*bytes).substr(line.begin, line.end - line.begin)).value;
    return DecodeUtf8(value).left(kMaxValueLength).toStdString();
  } catch (...) {
    return std::nullopt;
  }
}

std::int32_t ReadIniInteger(const std::string& section, const std::string& key,
                            std::int32_t fallback, const std::string& fileName) {
  try {
    const std::optional<std::string> value = ReadIniString(section, key, fileName);
    if (!value) return fallback;
    return TextToIntDef(FromUtf8(TrimBlanks(*value)), fallback);
  } catch (...) {
    return fallback;
  }
}

void WriteIniInteger(const std::string& section, const std::string& key, std::int32_t value,
                     const std::string& fileName) {
  try {
    const std::string path = EffectivePath(fileName);
    if (path.empty()) return;
    const QString qtPath = ToQtPath(path);

    std::string bytes;
    if (QFile::exists(qtPath)) {
      // A file that is there but cannot be read is left alone rather than
      // replaced by one holding only this key.
      std::optional<std::string> existing = ReadWholeFile(qtPath);
      if (!existing) return;
      bytes = std::move(*existing);
    }
    const std::string updated = WithKeySet(bytes, section, key, std::to_string(value));

    // A temporary file beside the target, renamed over it on commit: a crash
    // or a full disk never leaves a torn settings file.
    QSaveFile file(qtPath);
    if (!file.open(QIODevice::WriteOnly)) return;
    if (file.write(updated.data(), static_cast<qint64>(updated.size())) !=
        static_cast<qint64>(updated.size())) {
      file.cancelWriting();
    }
    file.commit();
  } catch (...) {
    // Settings that cannot be saved are simply not saved.
  }
}

}  // namespace velmora
