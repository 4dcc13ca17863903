#include "main/win32/ClipboardToolz.h"
#include "toolz/win32/Win32.h"

#include <cstring>

namespace velmora {

std::string GetClipboardText() {
  if (!OpenClipboard(nullptr)) return {};
  std::string text;
  if (HANDLE data = GetClipboardData(CF_TEXT); data != nullptr) {
    if (const auto* bytes = static_cast<const char*>(GlobalLock(data)); bytes != nullptr) {
      // Up to the zero byte, but never past the block: another program may
      // have put text there without one.
      const std::size_t size = GlobalSize(data);
      const void* zero = std::memchr(bytes, '\0', size);
      text.assign(bytes, zero ? static_cast<const char*>(zero) - bytes : size);
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

}  // namespace velmora
