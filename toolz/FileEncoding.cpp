#include "toolz/FileEncoding.h"

#include <string_view>
#include <utility>

#include "toolz/Toolz.h"

namespace velmora {

namespace {

// Any code up to 0x10FFFF, surrogates included, in the UTF-8 way.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Whether the first line of bytes, read as units of two bytes, has the zero
// byte at `zero` (0 or 1) of every unit and none at the other: text of the
// first 256 characters of Unicode, as a settings file's first line is, saved
// as UTF-16 without its mark. The line runs to its LF or CR, that included,
// and holds at least one character before it: a zero byte and a line break
// alone begin many a file of bytes too.
bool FirstLineLooksLikeUtf16(std::string_view bytes, std::size_t zero) {
  const std::size_t other = 1 - zero;
  bool text = false;
  for (std::size_t at = 0; at + 1 < bytes.size(); at += 2) {
    if (bytes[at + zero] != '\0' || bytes[at + other] == '\0') return false;
    if (bytes[at + other] == '\n' || bytes[at + other] == '\r') return text;
    text = true;
  }
  return text;
}

}  // namespace

TDecodedFile DecodeFile(std::string bytes) {
  TDecodedFile file;
  bool little = bytes.starts_with("\xFF\xFE");
  file.Mark = little || bytes.starts_with("\xFE\xFF");
  if (!file.Mark) little = FirstLineLooksLikeUtf16(bytes, 1);
  if (!file.Mark && !little && !FirstLineLooksLikeUtf16(bytes, 0)) {
    file.Text = std::move(bytes);
    return file;
  }
  file.Encoding = little ? TDecodedFile::kUtf16LE : TDecodedFile::kUtf16BE;
  const std::size_t start = file.Mark ? 2 : 0;
  const std::size_t units = (bytes.size() - start) / 2;
  if (((bytes.size() - start) & 1) != 0) file.OddByte = bytes.substr(bytes.size() - 1);
  auto unit = [&](std::size_t i) -> char32_t {
    const auto a = static_cast<unsigned char>(bytes[start + 2 * i]);
    const auto b = static_cast<unsigned char>(bytes[start + 1 + 2 * i]);
    return little ? static_cast<char32_t>(a | (b << 8)) : static_cast<char32_t>((a << 8) | b);
  };
  file.Text.reserve(units + units / 2);
  for (std::size_t i = 0; i < units; ++i) {
    char32_t c = unit(i);
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
      ++i;
    }
    AppendUtf8(file.Text, c);
  }
  return file;
}

std::string EncodeFile(const TDecodedFile& file, std::string_view text) {
  if (file.Encoding == TDecodedFile::kBytes) return std::string(text);
  const bool little = file.Encoding == TDecodedFile::kUtf16LE;
  std::string bytes = !file.Mark ? "" : little ? "\xFF\xFE" : "\xFE\xFF";
  bytes.reserve(bytes.size() + text.size() * 2 + file.OddByte.size());
  auto put = [&](char32_t u) {
    const char low = static_cast<char>(u & 0xFF);
    const char high = static_cast<char>((u >> 8) & 0xFF);
    bytes += little ? low : high;
    bytes += little ? high : low;
  };
  while (!text.empty()) {
    // Lone surrogates were written as three-byte sequences that a strict
    // decoder refuses.
    if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xED &&
        (static_cast<unsigned char>(text[1]) & 0xE0) == 0xA0 && (static_cast<unsigned char>(text[2]) & 0xC0) == 0x80) {
      put(0xD000 | ((static_cast<unsigned char>(text[1]) & 0x3F) << 6) | (static_cast<unsigned char>(text[2]) & 0x3F));
      text.remove_prefix(3);
      continue;
    }
    const TUtf8Char c = DecodeUtf8(text);
    const char32_t code = c.Valid ? c.Code : static_cast<unsigned char>(text[0]);
    if (code > 0xFFFF) {
      put(0xD800 + ((code - 0x10000) >> 10));
      put(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      put(code);
    }
    text.remove_prefix(c.Valid ? c.Length : 1);
  }
  bytes += file.OddByte;
  return bytes;
}

}  // namespace velmora
