// The POSIX part of FileToolz.h: plain system calls, so that a save is atomic
// and durable and a symbolic link, an owner or a FIFO at the path are minded.

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <vector>

#include "toolz/FileToolz.h"
#include "toolz/FileToolzPlatform.h"

namespace velmora::files {

namespace {

constexpr auto kLockPoll = std::chrono::milliseconds(2);

class TFd {
 public:
  explicit TFd(int fd) : fd_(fd) {}
  ~TFd() { Close(); }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  bool Valid() const { return fd_ >= 0; }
  int Get() const { return fd_; }
  bool Close() {
    if (fd_ < 0) return true;
    // Linux closes the descriptor even when close() reports an error.
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    return closed;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::string ReadLink(const std::string& path) {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0) return {};
    if (static_cast<std::size_t>(length) < buffer.size())
      return std::string(buffer.data(), static_cast<std::size_t>(length));
    if (buffer.size() >= (1u << 16)) return {};
    buffer.resize(buffer.size() * 2);
  }
}

// The path with every symbolic link of its last part followed: the file a
// write must replace to keep the links. Empty for a loop of links.
std::string FollowLinks(std::string path) {
  for (int hop = 0; hop < 40; ++hop) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::string target = ReadLink(path);
    if (target.empty()) return {};
    if (target.front() != '/') {
      const std::string folder = FolderOf(path);
      if (!folder.empty()) target = (folder == "/" ? folder : folder + "/") + target;
    }
    path = std::move(target);
  }
  return {};
}

void SyncFolder(const std::string& folder) {
  TFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.Valid()) ::fsync(fd.Get());  // the rename on disk; nothing to undo if it fails
}

std::string TemporaryPrefix(const std::string& target) { return target + std::string(kTemporaryInfix); }

// The new content over the old, then the old tail cut and the whole synced.
// Nothing is truncated first, so a write that fails at its first byte (a
// full disk) leaves the old content as it was.
bool WriteInPlace(const std::string& target, const std::string& bytes) {
  TFd fd(::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat info {};
  if (!fd.Valid() || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  std::string_view rest = bytes;
  off_t offset = 0;
  while (!rest.empty()) {
    const ssize_t written = ::pwrite(fd.Get(), rest.data(), rest.size(), offset);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    rest.remove_prefix(static_cast<std::size_t>(written));
    offset += written;
  }
  bool ok = ::ftruncate(fd.Get(), offset) == 0;
  ok = ok && ::fsync(fd.Get()) == 0;
  return fd.Close() && ok;
}

// Temporary files of saves that were killed half way: ours by name and
// owner, and left by a process that no longer runs. A live process's file,
// or one of another user, is never touched.
void RemoveStaleTemporaries(const std::string& target) {
  const std::string folder = FolderOf(target);
  const std::string prefix = TemporaryPrefix(target.substr(folder.empty() ? 0 : target.rfind('/') + 1));
  TFd folderFd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folderFd.Valid()) return;
  DIR* listing = ::fdopendir(::dup(folderFd.Get()));
  if (listing == nullptr) return;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(prefix)) continue;
    const std::string_view suffix = name.substr(prefix.size());
    const std::size_t dash = suffix.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == suffix.size() || dash > 9 ||
        suffix.find_first_not_of("0123456789-") != std::string_view::npos ||
        suffix.find('-', dash + 1) != std::string_view::npos) {
      continue;
    }
    const pid_t pid = static_cast<pid_t>(std::stol(std::string(suffix.substr(0, dash))));
    if (pid <= 0 || pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
    struct stat info {};
    if (::fstatat(folderFd.Get(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
        info.st_uid != ::geteuid()) {
      continue;
    }
    ::unlinkat(folderFd.Get(), entry->d_name, 0);
  }
  ::closedir(listing);
}

}  // namespace

TFileContent ReadRegularFile(const std::string& path) {
  if (path.empty()) return {TFileContent::kMissing, {}};
  // Looked at before opening: opening a FIFO or a device can block or act.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    const bool missing = errno == ENOENT || errno == ENOTDIR;
    return {missing ? TFileContent::kMissing : TFileContent::kUnreadable, {}};
  }
  if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > kMaxReadSize) {
    return {TFileContent::kUnreadable, {}};
  }
  TFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  // Checked again on what was opened, in case the path changed meanwhile.
  if (!fd.Valid() || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return {TFileContent::kUnreadable, {}};
  }
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  std::vector<char> chunk(kReadChunk);
  for (;;) {
    const ssize_t read = ::read(fd.Get(), chunk.data(), chunk.size());
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) return {TFileContent::kUnreadable, {}};
    if (read == 0) break;
    // A file that grows while it is read stops at the limit all the same.
    if (bytes.size() + static_cast<std::size_t>(read) > kMaxReadSize) return {TFileContent::kUnreadable, {}};
    bytes.append(chunk.data(), static_cast<std::size_t>(read));
  }
  return {TFileContent::kRead, std::move(bytes)};
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes) {
  const std::string target = FollowLinks(path);
  if (target.empty()) return false;
  struct stat old {};
  const bool existed = ::lstat(target.c_str(), &old) == 0;
  if (!existed && errno != ENOENT) return false;
  if (existed && !S_ISREG(old.st_mode)) return false;
  // A write gives up where the file itself could not be written: a rename
  // would otherwise replace a read-only or foreign file all the same.
  if (existed && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return false;

  RemoveStaleTemporaries(target);

  // Beside the target, so the rename stays within one file system.
  std::string temporary;
  int created = -1;
  for (int attempt = 0; attempt < 100 && created < 0; ++attempt) {
    temporary = target + TemporarySuffix(static_cast<unsigned long>(::getpid()));
    created = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    if (created < 0 && errno != EEXIST) break;
  }
  if (created < 0) {
    // A folder that takes no new file while the file in it may be written:
    // the one case where the save cannot be atomic.
    return existed && (errno == EACCES || errno == EPERM) && WriteInPlace(target, bytes);
  }
  TFd fd(created);

  bool ok = true;
  if (existed) {
    // The replacement keeps the old owner, or is not made: a save run by root
    // must not hand a user's file to root, nor a user's file to another user.
    struct stat made {};
    ok = ::fstat(fd.Get(), &made) == 0;
    if (ok && (made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
        ::fchown(fd.Get(), old.st_uid, old.st_gid) != 0) {
      fd.Close();
      ::unlink(temporary.c_str());
      return WriteInPlace(target, bytes);  // keeps the owner, as the platform's own write would
    }
    // Never the set-user-id, set-group-id or sticky bits: a settings file is
    // no program, and a copy of those bits would turn one into a root-owned one.
    ok = ok && ::fchmod(fd.Get(), old.st_mode & 0777) == 0;
  }
  ok = ok && WriteAll(fd.Get(), bytes);
  ok = ok && ::fsync(fd.Get()) == 0;
  ok = fd.Close() && ok;
  ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temporary.c_str());
    return false;
  }
  SyncFolder(FolderOf(target));
  return true;
}

TReplaceLock::TReplaceLock(const std::string& path) {
  std::string target = FollowLinks(path);
  if (target.empty()) target = path;
  const std::string folder = FolderOf(target);
  fd_ = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened has nothing to lock; the write goes ahead
  // as it would without the lock (and fails there if it must).
  if (fd_ < 0) return;
  const auto deadline = std::chrono::steady_clock::now() + kLockWait;
  for (;;) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      held_ = true;
      return;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) return;  // no locks on this file system
    if (std::chrono::steady_clock::now() >= deadline) {
      timedOut_ = true;
      return;
    }
    std::this_thread::sleep_for(kLockPoll);
  }
}

TReplaceLock::~TReplaceLock() {
  if (fd_ >= 0) ::close(fd_);  // releases the lock
}

bool Exists(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::lstat(path.c_str(), &info) == 0;
}

bool FolderIsWritable(const std::string& folder) {
  // The effective ids decide, and a read-only mount stops root too.
  return ::faccessat(AT_FDCWD, folder.empty() ? "." : folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool CreateFolders(const std::string& folder) {
  if (folder.empty()) return false;
  for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
    const std::string part = folder.substr(0, end);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (end == std::string::npos) break;
  }
  struct stat info {};
  return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string RunningExecutablePath() {
  std::string path = ReadLink("/proc/self/exe");
  // A program file replaced (rebuilt, upgraded) after it was started reads
  // as "<path> (deleted)"; the settings still belong to <path>.
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted) && !Exists(path)) path.resize(path.size() - kDeleted.size());
  return path;
}

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] != '/') {
    return {};
  }
  return found->pw_dir;
}

std::string FolderOf(const std::string& path) {
  const std::size_t separator = path.rfind('/');
  if (separator == std::string::npos) return {};
  return separator == 0 ? std::string("/") : path.substr(0, separator);
}

}  // namespace velmora::files
