// The POSIX part of FileToolz.h: plain system calls, so that a save is atomic
// and durable and a symbolic link, an owner or a FIFO at the path are minded.
// A path is walked one name at a time from an opened folder (Locate), so the
// rules for links and owners hold for the very folder that is then used,
// whatever is renamed meanwhile.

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
#include <deque>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "toolz/FileToolz.h"
#include "toolz/FileToolzPlatform.h"

namespace velmora::files {

namespace {

constexpr auto kLockPoll = std::chrono::milliseconds(2);
// As many as the kernel follows in one path.
constexpr int kMaxLinks = 40;

class TFd {
 public:
  explicit TFd(int fd = -1) : fd_(fd) {}
  ~TFd() { Close(); }
  TFd(TFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  TFd& operator=(TFd&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  bool Valid() const { return fd_ >= 0; }
  int Get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }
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

bool WriteAllAt(int fd, std::string_view bytes, off_t offset) {
  while (!bytes.empty()) {
    const ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), offset);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
    offset += written;
  }
  return true;
}

std::string ReadLinkAt(int folder, const char* name) {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t length = ::readlinkat(folder, name, buffer.data(), buffer.size());
    if (length < 0) return {};
    if (static_cast<std::size_t>(length) < buffer.size())
      return std::string(buffer.data(), static_cast<std::size_t>(length));
    if (buffer.size() >= (1u << 16)) return {};
    buffer.resize(buffer.size() * 2);
  }
}

// Whether a link may be followed: it is this process's own, or root's.
// Another user's link could point at anything this process may write: the
// kernel's protected_symlinks rule for shared folders, held here everywhere.
bool MayFollow(const struct stat& link) { return link.st_uid == ::geteuid() || link.st_uid == 0; }

// Whether this process may make a file or folder of its own in folder. Root
// makes nothing in another user's folder: it would stay there as root's, in
// a place that the user keeps.
bool MayCreateIn(int folder) {
  if (::geteuid() != 0) return true;
  struct stat info {};
  return ::fstat(folder, &info) == 0 && info.st_uid == 0;
}

// Makes the folder name in folder, for the owner alone, where MayCreateIn
// allows (one made meanwhile by another process will do); info then
// describes what stands there. False when refused or failed.
bool MakeFolderAt(int folder, const char* name, struct stat& info) {
  if (!MayCreateIn(folder)) return false;
  if (::mkdirat(folder, name, 0700) != 0 && errno != EEXIST) return false;
  return ::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// The names of a path, without empty ones and ".".
std::deque<std::string> NamesOf(std::string_view path) {
  std::deque<std::string> names;
  while (!path.empty()) {
    const std::size_t slash = std::min(path.find('/'), path.size());
    if (slash > 0 && path.substr(0, slash) != ".") names.emplace_back(path.substr(0, slash));
    path.remove_prefix(std::min(slash + 1, path.size()));
  }
  return names;
}

TFd OpenStart(std::string_view path) {
  return TFd(::open(path.starts_with('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// Where a path leads: the folder that holds its last name, open, and that
// name, which is no link and may not exist yet. Links on the way are
// followed where MayFollow allows; with makeFolders, missing folders on the
// way are made (for the owner alone) where MayCreateIn allows.
struct TPlace {
  enum TStatus {
    kFound,
    kMissing,  // a folder on the way is not there, or is no folder
    kRefused,  // a link that may not be followed
    kFailed,   // a folder that could not or may not be made, any other error,
               // a loop of links, or a path that names no file
  };
  TStatus Status = kFailed;
  TFd Folder;  // opened with O_PATH: for the *at calls
  std::string Name;
};

TPlace Locate(const std::string& path, bool makeFolders) {
  TPlace place;
  std::deque<std::string> names = NamesOf(path);
  TFd folder = OpenStart(path);
  int links = 0;
  while (folder.Valid() && !names.empty()) {
    std::string name = std::move(names.front());
    names.pop_front();
    const bool last = names.empty();
    struct stat info {};
    if (::fstatat(folder.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return place;
      if (last) {
        place = {TPlace::kFound, std::move(folder), std::move(name)};
        return place;
      }
      if (!makeFolders) {
        place.Status = TPlace::kMissing;
        return place;
      }
      if (!MakeFolderAt(folder.Get(), name.c_str(), info)) return place;
    }
    if (S_ISLNK(info.st_mode)) {
      if (!MayFollow(info)) {
        place.Status = TPlace::kRefused;
        return place;
      }
      const std::string target = ReadLinkAt(folder.Get(), name.c_str());
      if (target.empty() || ++links > kMaxLinks) return place;
      const std::deque<std::string> more = NamesOf(target);
      // A link to a folder as the path's last name: no file.
      if (last && more.empty()) return place;
      names.insert(names.begin(), more.begin(), more.end());
      if (target.starts_with('/')) folder = OpenStart(target);
      continue;
    }
    if (last) {
      place = {TPlace::kFound, std::move(folder), std::move(name)};
      return place;
    }
    if (!S_ISDIR(info.st_mode)) {
      place.Status = TPlace::kMissing;
      return place;
    }
    folder = TFd(::openat(folder.Get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  return place;
}

// A descriptor of the folder that can be synced, locked and listed.
TFd OpenFolder(int folder) { return TFd(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)); }

void SyncFolder(int folder) {
  const TFd fd = OpenFolder(folder);
  if (fd.Valid()) ::fsync(fd.Get());  // the rename on disk; nothing to undo if it fails
}

// The new content over the old, the part past the old end first: the one
// write that needs room on the disk comes before any old byte changes, and
// when it fails the old length is restored, so a full disk leaves the old
// content whole. Then the old tail is cut and the whole synced.
bool WriteInPlace(int folder, const char* name, const std::string& bytes) {
  TFd fd(::openat(folder, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat info {};
  if (!fd.Valid() || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  const std::string_view all = bytes;
  const auto oldSize = static_cast<std::size_t>(info.st_size);
  if (all.size() > oldSize && !WriteAllAt(fd.Get(), all.substr(oldSize), info.st_size)) {
    // Cutting back needs no room, and gives the old length whatever part of
    // the tail was written; nothing is left to try if even that fails.
    [[maybe_unused]] const int cut = ::ftruncate(fd.Get(), info.st_size);
    return false;
  }
  if (!WriteAllAt(fd.Get(), all.substr(0, std::min(oldSize, all.size())), 0)) return false;
  bool ok = ::ftruncate(fd.Get(), static_cast<off_t>(all.size())) == 0;
  ok = ok && ::fsync(fd.Get()) == 0;
  return fd.Close() && ok;
}

// Temporary files of saves that were killed half way, whoever owns them (a
// save run by root hands its temporary to the file's owner before writing
// it). Only what is provably such a leftover goes: a name that this program
// makes for this file, a plain file of that one name, and a writer whose
// process no longer runs. Every copy saves under the replace lock, so no
// other copy is half way through a save of its own meanwhile, even one
// whose process this one cannot see. The name is removed, never followed.
void RemoveStaleTemporaries(int folder, const std::string& target) {
  const std::string prefix = target + std::string(kTemporaryInfix);
  TFd listingFd = OpenFolder(folder);
  if (!listingFd.Valid()) return;
  DIR* listing = ::fdopendir(listingFd.Get());
  if (listing == nullptr) return;
  listingFd.Release();  // the listing owns it now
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
    if (::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
        info.st_nlink != 1) {
      continue;
    }
    ::unlinkat(::dirfd(listing), entry->d_name, 0);
  }
  ::closedir(listing);
}

}  // namespace

TFileContent ReadRegularFile(const std::string& path) {
  if (path.empty()) return {TFileContent::kMissing, {}};
  const TPlace place = Locate(path, false);
  // What a link that may not be followed points at is as good as not there.
  if (place.Status == TPlace::kMissing || place.Status == TPlace::kRefused) return {TFileContent::kMissing, {}};
  if (place.Status != TPlace::kFound) return {TFileContent::kUnreadable, {}};
  // Looked at before opening: opening a FIFO or a device can block or act.
  struct stat info {};
  if (::fstatat(place.Folder.Get(), place.Name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return {errno == ENOENT ? TFileContent::kMissing : TFileContent::kUnreadable, {}};
  }
  if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > kMaxReadSize) {
    return {TFileContent::kUnreadable, {}};
  }
  TFd fd(::openat(place.Folder.Get(), place.Name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  // Checked again on what was opened, in case the name changed meanwhile.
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
  const TPlace place = Locate(path, false);
  if (place.Status != TPlace::kFound) return false;
  const int folder = place.Folder.Get();
  const char* name = place.Name.c_str();
  struct stat old {};
  const bool existed = ::fstatat(folder, name, &old, AT_SYMLINK_NOFOLLOW) == 0;
  if (!existed && errno != ENOENT) return false;
  if (existed && !S_ISREG(old.st_mode)) return false;
  // A write gives up where the file itself could not be written: a rename
  // would otherwise replace a read-only or foreign file all the same.
  if (existed && ::faccessat(folder, name, W_OK, AT_EACCESS) != 0) return false;
  if (!existed && !MayCreateIn(folder)) return false;

  RemoveStaleTemporaries(folder, place.Name);

  // Beside the target, so the rename stays within one file system.
  std::string temporary;
  int created = -1;
  for (int attempt = 0; attempt < 100 && created < 0; ++attempt) {
    temporary = place.Name + TemporarySuffix(static_cast<unsigned long>(::getpid()));
    created = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    if (created < 0 && errno != EEXIST) break;
  }
  if (created < 0) {
    // A folder that takes no new file while the file in it may be written:
    // the one case where the save cannot be atomic.
    return existed && (errno == EACCES || errno == EPERM) && WriteInPlace(folder, name, bytes);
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
      ::unlinkat(folder, temporary.c_str(), 0);
      return WriteInPlace(folder, name, bytes);  // keeps the owner, as the platform's own write would
    }
    // Never the set-user-id, set-group-id or sticky bits: a settings file is
    // no program, and a copy of those bits would turn one into a root-owned one.
    ok = ok && ::fchmod(fd.Get(), old.st_mode & 0777) == 0;
  }
  ok = ok && WriteAll(fd.Get(), bytes);
  ok = ok && ::fsync(fd.Get()) == 0;
  ok = fd.Close() && ok;
  ok = ok && ::renameat(folder, temporary.c_str(), folder, name) == 0;
  if (!ok) {
    ::unlinkat(folder, temporary.c_str(), 0);
    return false;
  }
  SyncFolder(folder);
  return true;
}

TReplaceLock::TReplaceLock(const std::string& path) {
  // A folder that cannot be reached has nothing to lock; the write goes
  // ahead as it would without the lock (and fails there if it must).
  const TPlace place = Locate(path, false);
  if (place.Status != TPlace::kFound) return;
  fd_ = OpenFolder(place.Folder.Get()).Release();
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
  const char* path = folder.empty() ? "." : folder.c_str();
  if (::faccessat(AT_FDCWD, path, W_OK | X_OK, AT_EACCESS) != 0) return false;
  const TFd opened(::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC));
  return opened.Valid() && MayCreateIn(opened.Get());
}

bool CreateFolders(const std::string& folder) {
  if (folder.empty()) return false;
  const TPlace place = Locate(folder, true);
  if (place.Status != TPlace::kFound) return false;
  struct stat info {};
  if (::fstatat(place.Folder.Get(), place.Name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT || !MakeFolderAt(place.Folder.Get(), place.Name.c_str(), info)) return false;
  }
  return S_ISDIR(info.st_mode);
}

bool IsOwnFolder(const std::string& folder) {
  if (::geteuid() != 0) return true;
  // Every folder on the way that exists: one of another user's could be
  // renamed and put back by them with anything inside.
  for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
    const std::string part = folder.substr(0, end);
    struct stat info {};
    // Not there (yet): what root makes there is root's.
    if (::lstat(part.c_str(), &info) != 0) return errno == ENOENT;
    if (info.st_uid != 0) return false;
    if (end == std::string::npos) return true;
  }
}

std::string RunningExecutablePath() {
  std::string path = ReadLinkAt(AT_FDCWD, "/proc/self/exe");
  // A program file replaced (rebuilt, upgraded) after it was started reads
  // as "<path> (deleted)"; the settings still belong to <path>.
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted) && !Exists(path)) path.resize(path.size() - kDeleted.size());
  return path;
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/' && IsOwnFolder(home)) return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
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
