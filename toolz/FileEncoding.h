#pragma once
// The text of a settings file in the encoding it was saved in.

#include <string>
#include <string_view>

namespace velmora {

// A file saved as UTF-16 is read as UTF-8 text and written back in UTF-16 of
// the same byte order, with its byte-order mark or, as it came, without.
// UTF-16 without the mark is known by its first line: a zero byte in every
// other byte of it, the first (big-endian) or the second (little-endian) of
// each pair, and none in the other, with a character before its line
// break; any other file is bytes. Units that are
// no valid UTF-16 (a lone surrogate, an odd last byte) come back as they
// were.
struct TDecodedFile {
  enum TEncoding { kBytes, kUtf16LE, kUtf16BE };
  TEncoding Encoding = kBytes;
  bool Mark = false;    // UTF-16 that began with its byte-order mark
  std::string Text;     // UTF-8 (lone surrogates as three bytes each)
  std::string OddByte;  // a last byte that makes no whole unit
};

TDecodedFile DecodeFile(std::string bytes);

// The UTF-8 text in the encoding that file was read in.
std::string EncodeFile(const TDecodedFile& file, std::string_view text);

}  // namespace velmora
