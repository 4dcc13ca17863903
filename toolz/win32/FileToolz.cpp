// The Windows part of FileToolz.h: the wide-character file calls, with paths
// taken and given in UTF-8.

#include <algorithm>
#include <cwchar>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "toolz/FileToolz.h"
#include "toolz/FileToolzPlatform.h"
#include "toolz/win32/Win32.h"

namespace velmora::files {

namespace {

// Reads and replaces whole files, and answers questions about paths and folders, through the
// Windows wide-character calls. Paths arrive in UTF-8 and pass through Wide on their way to the
// system. A save fills a temporary beside the target, flushes and closes it, and only then swaps
// it in, so the target keeps its old content until the new one is complete. The save takes no lock
// itself: a caller that wants saves to take turns holds a TReplaceLock around it.
std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  // Failure gives an empty text, which callers take as no path: a read reports missing, a save
  // reports false.
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

std::string Utf8(const wchar_t* wide, std::size_t size) {
  if (size == 0) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(size), utf8.data(), length, nullptr, nullptr);
  return utf8;
}

// Sole owner of a file handle. Its empty value is INVALID_HANDLE_VALUE, as CreateFileW returns on
// failure, so it does not suit calls that fail with null, such as CreateMutexW.
class THandle {
 public:
  explicit THandle(HANDLE handle) : handle_(handle) {}
  ~THandle() { Close(); }
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
  bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return handle_; }
  bool Close() {
    if (!Valid()) return true;
    const bool closed = CloseHandle(handle_) != 0;
    handle_ = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE handle_;
};

}  // namespace

TFileContent ReadRegularFile(const std::string& path) {
  const std::wstring wide = Wide(path);
  if (wide.empty()) return {TFileContent::kMissing, {}};
  // Sharing reads, writes and deletion keeps this reader from blocking another copy's save.
  THandle file(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) {
    const DWORD error = GetLastError();
    const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return {missing ? TFileContent::kMissing : TFileContent::kUnreadable, {}};
  }
  LARGE_INTEGER size{};
  if (GetFileType(file.Get()) != FILE_TYPE_DISK || !GetFileSizeEx(file.Get(), &size) || size.QuadPart < 0 ||
      static_cast<std::uint64_t>(size.QuadPart) > kMaxReadSize) {
    return {TFileContent::kUnreadable, {}};
  }
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(size.QuadPart));
  std::vector<char> chunk(kReadChunk);
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file.Get(), chunk.data(), static_cast<DWORD>(chunk.size()), &read, nullptr)) {
      return {TFileContent::kUnreadable, {}};
    }
    if (read == 0) break;
    // Counted again because sharing lets another process append after the size was taken.
    if (bytes.size() + read > kMaxReadSize) return {TFileContent::kUnreadable, {}};
    bytes.append(chunk.data(), read);
  }
  return {TFileContent::kRead, std::move(bytes)};
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes) {
  const std::wstring target = Wide(path);
  if (target.empty()) return false;
  const DWORD attributes = GetFileAttributesW(target.c_str());
  const bool existed = attributes != INVALID_FILE_ATTRIBUTES;
  if (existed && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) return false;
  if (existed) {
    // A write gives up where the file itself could not be written: a replace
    // would otherwise swap a read-only or foreign file all the same.
    THandle probe(CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    // OPEN_EXISTING without a write leaves the old content alone, and the probe closes with this
    // block, before the swap.
    if (!probe.Valid()) return false;
  }

  std::wstring temporary;
  HANDLE created = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && created == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = target + Wide(TemporarySuffix(GetCurrentProcessId()));
    // CREATE_NEW never opens a file that is already there; only a taken name leads to another
    // attempt, any other error ends the save.
    created = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (created == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  THandle file(created);
  if (!file.Valid()) return false;

  bool ok = true;
  std::size_t written = 0;
  while (ok && written < bytes.size()) {
    // At most 1 MiB per call, which fits a DWORD: 2.5 MiB goes out as 1, 1 and 0.5. A call that
    // writes nothing counts as failure, or the loop would never end.
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 20));
    DWORD done = 0;
    ok = WriteFile(file.Get(), bytes.data() + written, piece, &done, nullptr) != 0 && done > 0;
    written += done;
  }
  ok = ok && FlushFileBuffers(file.Get()) != 0;
  // Close stands first so that it runs even after a failed write. The temporary was opened without
  // sharing, so the swap needs it closed.
  ok = file.Close() && ok;
  if (ok) {
    // ReplaceFileW keeps the old file's attributes and security; a first
    // write has nothing to replace.
    ok = existed && ReplaceFileW(target.c_str(), temporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                                 nullptr) != 0;
    // Reached for a first write and also when ReplaceFileW fails; the moved file then keeps the
    // temporary's own attributes and security.
    if (!ok) {
      ok = MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    }
  }
  if (!ok) DeleteFileW(temporary.c_str());
  return ok;
}

TReplaceLock::TReplaceLock(const std::string& path) {
  // Named after the file's full path, case folded as the file system does.
  std::wstring wide = Wide(path);
  std::wstring full(MAX_PATH, L'\0');
  DWORD length = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  // A buffer too small yields the size needed, terminator included; success yields the length
  // without it. A path of 300 characters first gives 301, the buffer grows to 302, and the second
  // call gives 300.
  if (length >= full.size()) {
    full.resize(length + 1);
    length = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  if (length == 0 || length >= full.size()) return;
  full.resize(length);
  CharUpperBuffW(full.data(), length);
  std::uint64_t hash = 14695981039346656037ull;
  // The hash stands in for the path because a mutex name may hold no further backslashes and is
  // limited in length. Copies exclude each other only while they compute the same name.
  for (const wchar_t c : full) hash = (hash ^ static_cast<std::uint16_t>(c)) * 1099511628211ull;
  wchar_t name[64];
  swprintf(name, 64, L"Local\\velmora-settings-%016llx", static_cast<unsigned long long>(hash));
  mutex_ = CreateMutexW(nullptr, FALSE, name);
  if (mutex_ == nullptr) return;  // no lock to be had: go ahead as without one
  const DWORD waited = WaitForSingleObject(static_cast<HANDLE>(mutex_),
                                           static_cast<DWORD>(std::chrono::milliseconds(kLockWait).count()));
  // An abandoned mutex, whose owning thread ended without releasing it, still passes to this
  // thread and must be released like any other.
  held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
  timedOut_ = !held_;
}

// Windows lets only the owning thread release a mutex, so the lock must be destroyed on the thread
// that made it.
TReplaceLock::~TReplaceLock() {
  if (mutex_ == nullptr) return;
  if (held_) ReleaseMutex(static_cast<HANDLE>(mutex_));
  CloseHandle(static_cast<HANDLE>(mutex_));
}

bool Exists(const std::string& path) {
  const std::wstring wide = Wide(path);
  return !wide.empty() && GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool FolderIsWritable(const std::string& folder) {
  const std::wstring probe =
      Wide(folder.empty() ? std::string(".") : folder) + L"\\velmora-probe" + std::to_wstring(GetCurrentProcessId());
  // Creating a file is the test itself; it vanishes when the handle closes on return. The process
  // number keeps running copies apart.
  THandle file(CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  return file.Valid();
}

bool CreateFolders(const std::string& folder) {
  std::error_code error;
  const std::filesystem::path path(Wide(folder));
  std::filesystem::create_directories(path, error);
  // The folder's presence decides, since create_directories also returns false when it already
  // existed.
  return std::filesystem::is_directory(path, error);
}

bool IsOwnFolder(const std::string&) { return true; }

std::string RunningExecutablePath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    // A cut path fills the whole buffer, so only a shorter length is complete; otherwise the
    // buffer doubles from 260 until it has reached 32768 or more.
    if (length < buffer.size()) return Utf8(buffer.data(), length);
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

std::string HomeFolder() { return {}; }

std::string FolderOf(const std::string& path) {
  const std::size_t separator = path.find_last_of("/\\:");
  if (separator == std::string::npos) return {};
  // "C:" and "C:\" stand for folders themselves.
  if (path[separator] == ':' || separator == 0 || (separator == 2 && path[1] == ':')) {
    // The separator stays: "C:\a.ini" gives "C:\" and "C:a.ini" gives "C:", while "D:\x\a.ini"
    // goes on to give "D:\x".
    return path.substr(0, separator + 1);
  }
  return path.substr(0, separator);
}

}  // namespace velmora::files
