#pragma once
// A fuzz input read from the front, a byte or a run of bytes at a time; past
// its end every byte reads as zero and every run as empty.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velmora::fuzz {

class TInput {
 public:
  TInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Empty() const { return at_ == size_; }
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::string_view Bytes(std::size_t count) {
    count = std::min(count, size_ - at_);
    std::string_view bytes(reinterpret_cast<const char*>(data_ + at_), count);
    at_ += count;
    return bytes;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace velmora::fuzz
