#pragma once
// The little of the file system that the settings file needs, on the
// standard library and the platform's own calls (POSIX or Win32): no
// toolkit. Paths are UTF-8 on Windows and the file system's bytes elsewhere.

#include <cstdint>
#include <string>

namespace velmora::files {

// A bigger file is not read: a settings file never gets near this, and a
// stray huge file must not take the memory of the machine.
inline constexpr std::uint64_t kMaxReadSize = std::uint64_t{256} << 20;

struct TFileContent {
  enum TStatus { kMissing, kUnreadable, kRead };
  TStatus Status = kMissing;
  std::string Bytes;  // kRead only
};

// Symbolic links on the way to the settings file are followed only when they
// belong to this process's user or to root (on POSIX): anyone else's could
// point anywhere this process may write. Such a link reads as nothing there,
// and nothing is written through it.

// The whole of a regular file of at most kMaxReadSize bytes. Anything else
// that stands at the path (a FIFO, a device, a folder, a bigger file) or any
// error is kUnreadable; nothing there at all, or a link that may not be
// followed, is kMissing. Never blocks on a FIFO or a device.
TFileContent ReadRegularFile(const std::string& path);

// Replaces the file at path by one holding bytes, or leaves the old one as
// it was: a temporary file beside it is written in full, flushed to the
// disk and only then renamed over it; any failed step removes the temporary
// file instead. A symbolic link stays and its target is replaced; something
// other than a regular file at the path is never replaced, nor a file that
// this process could not open for writing. An existing file's owner and
// permission bits carry over, never its set-id or sticky bits; where the
// owner cannot be kept, or no temporary file can be made beside it, the
// file is written in place: the part past the old end first, so that a full
// disk leaves the old content whole, then the rest, then the old tail cut.
// Root makes no new file in a folder of another user. Leftover temporary
// files of killed saves are removed first. False when nothing was written.
bool WriteFileAtomically(const std::string& path, const std::string& bytes);

// An advisory lock that every copy of the program takes before it reads,
// changes and replaces the settings file at path, so their replaces come one
// after another. It lives on something the replace does not swap (the
// folder on POSIX, a named mutex on Windows). Waits a few seconds at most.
class TReplaceLock {
 public:
  explicit TReplaceLock(const std::string& path);
  ~TReplaceLock();
  TReplaceLock(const TReplaceLock&) = delete;
  TReplaceLock& operator=(const TReplaceLock&) = delete;

  // True when another copy held the lock for the whole wait: the caller
  // then leaves the file alone. False once held, and also where no lock can
  // be had at all (the write then goes ahead as it would without one).
  bool TimedOut() const { return timedOut_; }

 private:
  bool held_ = false;
  bool timedOut_ = false;
#ifdef _WIN32
  void* mutex_ = nullptr;
#else
  int fd_ = -1;
#endif
};

// Whether anything (of any kind, a dangling link included) stands at path.
bool Exists(const std::string& path);

// Whether files can be created in folder by this process now. Root creates
// nothing in a folder of another user: what it left there would be root's,
// in a place that user keeps.
bool FolderIsWritable(const std::string& folder);

// Creates folder and its missing parents (owner-only for new ones on
// POSIX), by the rules for links and for root above; true when it exists
// afterwards.
bool CreateFolders(const std::string& folder);

// Whether a folder that the environment names (HOME, XDG_CONFIG_HOME) is
// this process's own to keep settings in. For root, every part of it that
// exists must be root's: sudo leaves the caller's HOME, and a folder of
// another user is theirs to configure. Anyone else: always. Windows: always.
bool IsOwnFolder(const std::string& folder);

// Full path of the running executable, worked out anew at each call; empty
// when unknown.
std::string RunningExecutablePath();

// The user's home folder: HOME where it is absolute and IsOwnFolder, else
// the password database's entry of the effective user; empty when unknown
// or not absolute. POSIX only (empty on Windows).
std::string HomeFolder();

// The folder of a path ("" for a bare name).
std::string FolderOf(const std::string& path);

}  // namespace velmora::files
