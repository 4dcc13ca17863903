#include "midi/synth/FontFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

namespace velmora::midi {

std::unique_ptr<TFontFile> TFontFile::Open(const char* path) {
  // Non-blocking, as every file the program reads: opening a FIFO named as
  // the font would otherwise wait for a writer forever. Reads of a regular
  // file are unaffected.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return nullptr;
  }
  // Called from the synthesizer's C code: no exception may leave here.
  std::unique_ptr<TFontFile> file(new (std::nothrow) TFontFile(fd, status.st_size));
  if (file == nullptr) {
    close(fd);
    return nullptr;
  }
  file->buffer_.reset(new (std::nothrow) char[kBufferBytes]);
  if (file->buffer_ == nullptr) return nullptr;
  return file;
}

TFontFile::TFontFile(int fd, std::int64_t size) : fd_(fd), size_(size) {}

TFontFile::~TFontFile() { close(fd_); }

std::int64_t TFontFile::ReadAt(char* to, std::int64_t count, std::int64_t at) const {
  std::int64_t done = 0;
  while (done < count) {
    const ssize_t got = pread(fd_, to + done, static_cast<std::size_t>(count - done), at + done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += got;
  }
  return done;
}

bool TFontFile::Read(void* to, std::int64_t count) {
  if (count < 0 || count > size_ - position_) return false;
  // Nothing to copy, and `to` may be null.
  if (count == 0) return true;
  if (position_ >= bufferStart_ && position_ + count <= bufferStart_ + bufferLength_) {
    std::memcpy(to, buffer_.get() + (position_ - bufferStart_), static_cast<std::size_t>(count));
    position_ += count;
    return true;
  }
  if (count >= kBufferBytes / 2) {
    if (ReadAt(static_cast<char*>(to), count, position_) != count) return false;
    position_ += count;
    return true;
  }
  bufferStart_ = position_;
  bufferLength_ = ReadAt(buffer_.get(), kBufferBytes, position_);
  if (bufferLength_ < count) return false;
  std::memcpy(to, buffer_.get(), static_cast<std::size_t>(count));
  position_ += count;
  return true;
}

bool TFontFile::Seek(std::int64_t offset, int origin) {
  std::int64_t base = 0;
  switch (origin) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = position_; break;
    case SEEK_END: base = size_; break;
    default: return false;
  }
  // Neither before the start nor past the largest position there is.
  if (offset < -base || offset > std::numeric_limits<std::int64_t>::max() - base) return false;
  position_ = base + offset;
  return true;
}

namespace {

TFontFile* FileOf(void* handle) { return static_cast<TFontFile*>(handle); }

void* OpenFont(const char* path) { return TFontFile::Open(path).release(); }
int ReadFont(void* to, fluid_long_long_t count, void* handle) {
  return FileOf(handle)->Read(to, count) ? FLUID_OK : FLUID_FAILED;
}
int SeekFont(void* handle, fluid_long_long_t offset, int origin) {
  return FileOf(handle)->Seek(offset, origin) ? FLUID_OK : FLUID_FAILED;
}
fluid_long_long_t TellFont(void* handle) { return FileOf(handle)->Tell(); }
int CloseFont(void* handle) {
  delete FileOf(handle);
  return FLUID_OK;
}

}  // namespace

bool ReadFontsThroughFontFile(fluid_synth_t* synth, fluid_settings_t* settings) {
  fluid_sfloader_t* loader = new_fluid_defsfloader(settings);
  if (loader == nullptr) return false;
  // The loader belongs to this function until it is added to the synthesizer, so a failure here
  // must delete it.
  if (fluid_sfloader_set_callbacks(loader, OpenFont, ReadFont, SeekFont, TellFont, CloseFont) != FLUID_OK) {
    delete_fluid_sfloader(loader);
    return false;
  }
  // The synthesizer tries it before its own loaders, and frees it.
  fluid_synth_add_sfloader(synth, loader);
  return true;
}

}  // namespace velmora::midi
