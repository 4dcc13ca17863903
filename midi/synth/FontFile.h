#pragma once
// SoundFonts are read through a buffered reader of our own rather than the
// C library's streams: parsing a large font seeks and asks for its position
// thousands of times, and each time a stream drops its buffer and asks the
// system again.

#include <fluidsynth.h>

#include <cstdint>
#include <memory>

namespace velmora::midi {

class TFontFile {
 public:
  // Reads this much ahead for small reads; larger ones go straight to the
  // caller's memory.
  static constexpr std::int64_t kBufferBytes = 64 * 1024;

  // Null where `path` is not a readable regular file.
  static std::unique_ptr<TFontFile> Open(const char* path);
  ~TFontFile();

  TFontFile(const TFontFile&) = delete;
  TFontFile& operator=(const TFontFile&) = delete;

  // Fills all `count` bytes from the position and moves past them, or
  // fails and moves nowhere.
  bool Read(void* to, std::int64_t count);
  // `origin` is SEEK_SET, SEEK_CUR or SEEK_END. A position before the start
  // or beyond the largest 64-bit offset fails and moves nowhere; one past the
  // end is allowed, and reads there fail.
  bool Seek(std::int64_t offset, int origin);
  std::int64_t Tell() const { return position_; }

 private:
  TFontFile(int fd, std::int64_t size);
  // What pread gave, up to `count` bytes at `at`; fewer only at the end of
  // the file or on an error.
  std::int64_t ReadAt(char* to, std::int64_t count, std::int64_t at) const;

  const int fd_;
  const std::int64_t size_;
  std::int64_t position_ = 0;
  std::unique_ptr<char[]> buffer_;
  std::int64_t bufferStart_ = 0;
  std::int64_t bufferLength_ = 0;
};

// Makes `synth` read SoundFont files (loaded after this) through TFontFile.
// False where it could not; the synthesizer then reads them as before.
bool ReadFontsThroughFontFile(fluid_synth_t* synth, fluid_settings_t* settings);

}  // namespace velmora::midi
