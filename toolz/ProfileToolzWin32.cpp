// The settings file through the platform's own profile functions
// (GetPrivateProfileStringW, WritePrivateProfileStringW): the Windows build
// uses these until INIToolz.cpp needs no Qt. Paths are UTF-8.

#include <string_view>

#include "toolz/INIToolz.h"
#include "toolz/Toolz.h"
#include "toolz/Win32.h"

namespace velmora {

namespace {

const wchar_t* W(const Text& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

constexpr DWORD kMaxValueLength = 2047;
// A default no file can hold, to tell a missing key from an empty value.
constexpr wchar_t kMissing[] = L"\x1\x2\x3";

}  // namespace

std::string ExecutablePath() {
  // Grows until the path fits: folders may be longer than MAX_PATH.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) {
      buffer.resize(length);
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  return ToUtf8(TextView(reinterpret_cast<const char16_t*>(buffer.data()), buffer.size()));
}

std::string SettingsPathFor(const std::string& executablePath) {
  const std::size_t name = executablePath.find_last_of("\\/:");
  const std::size_t dot = executablePath.rfind('.');
  const bool hasExtension = dot != std::string::npos && (name == std::string::npos || dot > name);
  return (hasExtension ? executablePath.substr(0, dot) : executablePath) + ".INI";
}

std::string SettingsPath() { return SettingsPathFor(ExecutablePath()); }

std::optional<std::string> ReadIniString(const std::string& section, const std::string& key,
                                         const std::string& fileName) {
  const Text path = FromUtf8(fileName.empty() ? SettingsPath() : fileName);
  wchar_t buffer[kMaxValueLength + 1] = {};
  const DWORD length = GetPrivateProfileStringW(W(FromUtf8(section)), W(FromUtf8(key)), kMissing, buffer,
                                                kMaxValueLength + 1, W(path));
  const std::wstring_view value(buffer, length);
  if (value == kMissing) return std::nullopt;
  return ToUtf8(TextView(reinterpret_cast<const char16_t*>(value.data()), value.size()));
}

std::int32_t ReadIniInteger(const std::string& section, const std::string& key, std::int32_t fallback,
                            const std::string& fileName) {
  const std::optional<std::string> value = ReadIniString(section, key, fileName);
  if (!value) return fallback;
  Text text = FromUtf8(*value);
  const std::size_t first = text.find_first_not_of(u" \t");
  return TextToIntDef(first == Text::npos ? Text() : text.substr(first), fallback);
}

void WriteIniInteger(const std::string& section, const std::string& key, std::int32_t value,
                     const std::string& fileName) {
  const Text path = FromUtf8(fileName.empty() ? SettingsPath() : fileName);
  const Text text = FromUtf8(std::to_string(value));
  // A failure (read-only folder, full disk) is given up on silently.
  WritePrivateProfileStringW(W(FromUtf8(section)), W(FromUtf8(key)), W(text), W(path));
}

}  // namespace velmora
