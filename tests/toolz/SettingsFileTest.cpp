// The settings file as the file system presents it: what kind of file sits
// at the path, and what happens when the disk refuses a write. One file,
// though long: every case shares the one fixture of real files, owners,
// modes and mounts, and its tables are most of the length.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "SettingsFixture.h"
#include "support/InChild.h"
#include "toolz/FileToolz.h"
#include "toolz/INIToolz.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSettings = "; my settings\n[Other]\nx=1\n[Main]\nOctave=3\nInstrument=5\n";

// Bytes this process has read through read() and its kin so far.
long long BytesReadByThisProcess() {
  std::ifstream io("/proc/self/io");
  std::string name;
  long long value = 0;
  while (io >> name >> value) {
    if (name == "rchar:") return value;
  }
  return -1;
}

using SettingsFileKinds = ScratchFolder;

// What stands at the path before and after a run of the program.
std::string KindOf(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return "missing";
  if (S_ISLNK(info.st_mode)) return "link to " + fs::read_symlink(path).string();
  if (S_ISFIFO(info.st_mode)) return "fifo";
  if (S_ISDIR(info.st_mode)) return "directory";
  if (S_ISREG(info.st_mode)) return "file";
  return "other";
}

// Above this a settings file counts as unreadable.
constexpr std::uintmax_t kSizeLimit = files::kMaxReadSize;

// A start-up read and a shutdown write of a copy whose settings path holds
// something other than a plain small file: neither may hang, read without
// bound, or write through what is there.
TEST_F(SettingsFileKinds, OnlyARegularFileOfBoundedSizeIsReadOrReplaced) {
  constexpr long long kUnbounded = -1;
  struct TCase {
    const char* Name;
    std::function<void(const std::string& path, const std::string& dir)> Make;
    std::int32_t ExpectedRead;                 // Octave, with 4 as the default
    long long MaxBytesRead;                    // by the read and the write together
    std::string KindAfter;                     // what stands at the path afterwards
    std::optional<std::string> ContentsAfter;  // read through the path
    std::optional<std::uintmax_t> SizeAfter;
  };
  const std::string big = "; " + std::string(100 * 1000 * 1000, 'x') + "\n[MIDI]\nOutput=none\n";
  const TCase cases[] = {
      {"FIFO without a writer",
       [](const std::string& path, const std::string&) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
       4,
       1 << 20,
       "fifo",
       {},
       {}},
      {"symbolic link to /dev/zero",
       [](const std::string& path, const std::string&) { fs::create_symlink("/dev/zero", path); },
       4,
       1 << 20,
       "link to /dev/zero",
       {},
       {}},
      {"directory",
       [](const std::string& path, const std::string&) { fs::create_directory(path); },
       4,
       1 << 20,
       "directory",
       {},
       {}},
      {"symbolic link to a settings file: read, and replaced behind the link",
       [](const std::string& path, const std::string& dir) {
         Store(dir + "/real.INI", kSettings);
         fs::create_symlink("real.INI", path);
       },
       3,
       1 << 20,
       "link to real.INI",
       "; my settings\n[Other]\nx=1\n[Main]\nOctave=9\nInstrument=5\n",
       {}},
      {"100 MB settings file still works",
       [&big](const std::string& path, const std::string&) { Store(path, "[Main]\nOctave=3\n" + big); },
       3,
       kUnbounded,
       "file",
       "[Main]\nOctave=9\n" + big,
       {}},
      {"over the size limit: unreadable, left alone",
       [](const std::string& path, const std::string&) {
         Store(path, "[Main]\nOctave=3\n");
         fs::resize_file(path, kSizeLimit + 1);  // sparse: no disk space taken
       },
       4,
       1 << 20,
       "file",
       {},
       kSizeLimit + 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::error_code ignored;
    fs::remove_all(Path(), ignored);
    fs::remove(PathOf("real.INI"), ignored);
    c.Make(Path(), Dir());
    const std::string path = Path();
    const TChildResult child = RunInChild(
        [&path] {
          const long long before = BytesReadByThisProcess();
          const std::int32_t octave = ReadIniInteger("Main", "Octave", 4, path);
          WriteIniInteger("Main", "Octave", 9, path);
          const long long read = BytesReadByThisProcess() - before;
          return std::to_string(octave) + " " + std::to_string(read);
        },
        120, rlim_t{1} << 31);
    if (!child.Exited) {
      ADD_FAILURE() << "ended by signal " << child.Signal << (child.Signal == SIGALRM ? " (hung)" : "");
      continue;
    }
    std::istringstream output(child.Output);
    std::int32_t octave = 0;
    long long bytesRead = 0;
    output >> octave >> bytesRead;
    EXPECT_EQ(octave, c.ExpectedRead) << child.Output;
    if (c.MaxBytesRead != kUnbounded) {
      EXPECT_LE(bytesRead, c.MaxBytesRead);
    }
    EXPECT_EQ(KindOf(Path()), c.KindAfter);
    if (c.ContentsAfter) {
      EXPECT_TRUE(Contents(Path()) == c.ContentsAfter);  // no 100 MB diff on failure
    }
    if (c.SizeAfter) {
      EXPECT_EQ(fs::file_size(Path()), *c.SizeAfter);
      std::ifstream in(Path(), std::ios::binary);
      std::string head(16, '\0');
      in.read(head.data(), 16);
      EXPECT_EQ(head, "[Main]\nOctave=3\n");
    }
    EXPECT_EQ(Entries(Dir()).size(), fs::exists(PathOf("real.INI")) ? 2u : 1u);  // no temporary left over
  }
}

// A write that the file system refuses part way, as on a full disk: the
// file size limit of the process makes write() fail for real (EFBIG) after
// the given number of bytes.
TEST_F(SettingsFileKinds, AFailedWriteKeepsTheOldFileWhole) {
  for (const rlim_t limit : {rlim_t{0}, rlim_t{1}, rlim_t{20}, rlim_t{std::string(kSettings).size()}}) {
    SCOPED_TRACE("file size limit " + std::to_string(limit));
    Store(Path(), kSettings);
    const std::string path = Path();
    const TChildResult child = RunInChild(
        [&] {
          ::signal(SIGXFSZ, SIG_IGN);
          const rlimit fileSize{limit, RLIM_INFINITY};
          if (::setrlimit(RLIMIT_FSIZE, &fileSize) != 0) return std::string("no limit");
          WriteIniInteger("Main", "Octave", -2147483647, path);
          return std::string("written");
        },
        30);
    ASSERT_TRUE(child.Exited) << "ended by signal " << child.Signal;
    ASSERT_EQ(child.Output, "written");
    EXPECT_EQ(Contents(Path()), kSettings);
    EXPECT_EQ(Entries(Dir()), std::set<std::string>{"velmora.INI"});  // no temporary left over
  }
  // Without the limit the same write goes through.
  WriteIniInteger("Main", "Octave", -2147483647, Path());
  EXPECT_EQ(ReadIniInteger("Main", "Octave", 4, Path()), -2147483647);
}

// The same on a real full file system: a small tmpfs mounted in a mount
// namespace of a child's own, so nothing outlives the test. Needs the right
// to mount (root in CI); skipped elsewhere. Both ways a save goes: a
// temporary renamed over the file, and the file written in place where its
// folder takes no new file (the user's file in root's folder, saved by the
// user). The new content is one byte longer than a file that fills its last
// page, so the save needs one more page than the disk has.
TEST_F(SettingsFileKinds, AFullDiskKeepsTheOldFileWhole) {
  struct TCase {
    const char* Name;
    bool InPlace;
    std::size_t Size;  // of the old file
  };
  const TCase cases[] = {
      {"replaced through a temporary", false, 4096},
      {"written in place", true, 45056},
  };
  ASSERT_EQ(::chmod(Dir().c_str(), 0755), 0);
  const std::string mountPoint = PathOf("small");
  fs::create_directory(mountPoint);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string old =
        std::string("; ") + std::string(c.Size - std::strlen(kSettings) - 3, 'x') + "\n" + kSettings;
    const TChildResult child = RunInChild(
        [&]() -> std::string {
          if (::unshare(CLONE_NEWNS) != 0) return "skip: unshare: " + std::string(std::strerror(errno));
          if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "skip: private /";
          if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=256k,mode=0755") != 0) {
            return "skip: mount: " + std::string(std::strerror(errno));
          }
          const std::string path = mountPoint + "/velmora.INI";
          Store(path, old);
          if (c.InPlace && ::chown(path.c_str(), kUser, kUserGroup) != 0) return std::string("chown");
          // Fill every page that is left.
          {
            const int filler = ::open((mountPoint + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
            const std::string block(4096, 'f');
            while (::write(filler, block.data(), block.size()) > 0) {
            }
            ::close(filler);
          }
          const auto save = [&] {
            if (!c.InPlace) return WriteIniInteger("Main", "Instrument", 10, path);
            RunInChild(
                [&] {
                  BecomeUser();
                  WriteIniInteger("Main", "Instrument", 10, path);
                  return std::string();
                },
                30);
          };
          save();
          std::string report = Contents(path) == old ? "full: old whole" : "full: changed";
          report += ", size " + std::to_string(fs::file_size(path)) + ", entries";
          for (const auto& name : Entries(mountPoint)) report += " " + name;
          // With room again the save goes through.
          ::unlink((mountPoint + "/filler").c_str());
          save();
          report += "; room: " + std::to_string(ReadIniInteger("Main", "Instrument", 0, path));
          return report;
        },
        30);
    ASSERT_TRUE(child.Exited) << "ended by signal " << child.Signal;
    if (child.Output.starts_with("skip")) GTEST_SKIP() << child.Output;
    EXPECT_EQ(child.Output,
              "full: old whole, size " + std::to_string(c.Size) + ", entries filler velmora.INI; room: 10");
  }
}

// Who may save over what. Run as root (as CI does) so the files can belong
// to another user; each save runs in a child that is root or that user.
struct TFileState {
  std::string Contents;
  uid_t Owner;
  gid_t Group;
  mode_t Mode;
  bool operator==(const TFileState&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TFileState& state) {
  return out << state.Owner << ":" << state.Group << " " << std::oct << state.Mode << std::dec << " "
             << (state.Contents == kSettings                            ? "old"
                 : state.Contents.find("Octave=9") != std::string::npos ? "new"
                                                                        : "other");
}

TFileState StateOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {"<missing>", 0, 0, 0};
  return {Contents(path).value_or("<unreadable>"), info.st_uid, info.st_gid, info.st_mode & 07777};
}

TEST_F(SettingsFileKinds, ASaveCarriesNoPrivilegeAndWritesOnlyWhatTheUserMayWrite) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make files of another user";
  constexpr rlim_t kNoLimit = RLIM_INFINITY;
  const std::string edited = std::string(kSettings).replace(std::string(kSettings).find("Octave=3"), 8, "Octave=9");
  struct TCase {
    const char* Name;
    bool AsUser;  // the save runs as kUser, else as root
    uid_t FolderOwner;
    mode_t FolderMode;
    uid_t FileOwner;
    gid_t FileGroup;
    mode_t FileMode;
    rlim_t FileSizeLimit;
    TFileState After;
  };
  const TCase cases[] = {
      {"root saves a user's set-user-id file",
       false,
       kUser,
       0755,
       kUser,
       kUserGroup,
       04755,
       kNoLimit,
       {edited, kUser, kUserGroup, 0755}},
      {"root saves a user's set-group-id file",
       false,
       kUser,
       0755,
       kUser,
       kOtherGroup,
       02755,
       kNoLimit,
       {edited, kUser, kOtherGroup, 0755}},
      {"root saves a user's sticky file",
       false,
       kUser,
       0755,
       kUser,
       kUserGroup,
       01640,
       kNoLimit,
       {edited, kUser, kUserGroup, 0640}},
      {"a user saves their own set-user-id file",
       true,
       kUser,
       0755,
       kUser,
       kUserGroup,
       04755,
       kNoLimit,
       {edited, kUser, kUserGroup, 0755}},
      {"a user's own read-only file",
       true,
       kUser,
       0755,
       kUser,
       kUserGroup,
       0444,
       kNoLimit,
       {kSettings, kUser, kUserGroup, 0444}},
      {"root's file in the user's folder", true, kUser, 0755, 0, 0, 0644, kNoLimit, {kSettings, 0, 0, 0644}},
      {"root's file that anyone may write, in the user's folder",
       true,
       kUser,
       0755,
       0,
       0,
       0666,
       kNoLimit,
       {edited, 0, 0, 0666}},
      {"the user's file in root's folder",
       true,
       0,
       0755,
       kUser,
       kUserGroup,
       0644,
       kNoLimit,
       {edited, kUser, kUserGroup, 0644}},
      {"the user's file in root's folder, the disk refusing the first byte",
       true,
       0,
       0755,
       kUser,
       kUserGroup,
       0644,
       0,
       {kSettings, kUser, kUserGroup, 0644}},
  };
  ASSERT_EQ(::chmod(Dir().c_str(), 0755), 0);
  int index = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string folder = PathOf("case" + std::to_string(index++));
    fs::create_directory(folder);
    ASSERT_EQ(::chown(folder.c_str(), c.FolderOwner, c.FolderOwner == 0 ? 0 : kUserGroup), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.FolderMode), 0);
    const std::string path = folder + "/velmora.INI";
    Store(path, kSettings);
    ASSERT_EQ(::chown(path.c_str(), c.FileOwner, c.FileGroup), 0);
    ASSERT_EQ(::chmod(path.c_str(), c.FileMode), 0);
    const TChildResult child = RunInChild(
        [&] {
          if (c.AsUser) BecomeUser();
          ::signal(SIGXFSZ, SIG_IGN);
          const rlimit fileSize{c.FileSizeLimit, RLIM_INFINITY};
          ::setrlimit(RLIMIT_FSIZE, &fileSize);
          WriteIniInteger("Main", "Octave", 9, path);
          return std::string("saved");
        },
        30);
    ASSERT_TRUE(child.Exited) << "ended by signal " << child.Signal;
    EXPECT_EQ(child.Output, "saved");
    EXPECT_EQ(StateOf(path), c.After);
    EXPECT_EQ(Entries(folder), std::set<std::string>{"velmora.INI"});  // no temporary left over
  }
}

// Temporary files of a save that was killed half way are cleared at the next
// save: only files of this program's naming whose process is gone, whoever
// owns them (root's save hands its temporary to the file's owner first),
// and never a link or a second name of another file.
TEST_F(SettingsFileKinds, TheNextSaveRemovesTheTemporariesOfKilledSaves) {
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  const std::string dead = std::to_string(gone);
  const std::string alive = std::to_string(::getpid());
  Store(Path(), kSettings);
  const std::set<std::string> kept = {
      "velmora.INI",
      "velmora.INI.tmp" + alive + "-0",  // a save that may still be running
      "velmora.INI.tmp" + dead,          // not a name this program makes
      "velmora.INI.tmp" + dead + "-1x",
      "velmora.INI.tmpx" + dead + "-1",
      "other.INI.tmp" + dead + "-0",  // another file's
      "velmora.INI.tmp" + dead + "-4-dir",
  };
  const std::set<std::string> removed = {"velmora.INI.tmp" + dead + "-0", "velmora.INI.tmp" + dead + "-17"};
  for (const auto& name : kept) {
    if (name != "velmora.INI") Store(PathOf(name), "x");
  }
  for (const auto& name : removed) Store(PathOf(name), "x");
  // Not a plain file of one name: left alone.
  const std::string folderLike = "velmora.INI.tmp" + dead + "-2";
  fs::create_directory(PathOf(folderLike));
  const std::string link = "velmora.INI.tmp" + dead + "-5";
  fs::create_symlink("target", PathOf(link));
  Store(PathOf("target"), "x");
  const std::string secondName = "velmora.INI.tmp" + dead + "-6";
  fs::create_hard_link(PathOf("target"), PathOf(secondName));
  std::set<std::string> expected = kept;
  expected.insert({folderLike, link, "target", secondName});
  if (::geteuid() == 0) {
    const std::string foreign = "velmora.INI.tmp" + dead + "-3";
    Store(PathOf(foreign), "x");
    ASSERT_EQ(::chown(PathOf(foreign).c_str(), kUser, kUserGroup), 0);
  }
  WriteIniInteger("Main", "Octave", 9, Path());
  EXPECT_EQ(Entries(Dir()), expected);
  EXPECT_EQ(ReadIniInteger("Main", "Octave", 4, Path()), 9);
}

// Where the settings of a copy live: beside the executable wherever that
// works, else in the user's settings folder. Run in a child, which may
// change its environment and, as root, mount a read-only folder in a mount
// namespace of its own.
TEST_F(SettingsFileKinds, SettingsBesideTheExecutableOrInTheUsersFolder) {
  struct TCase {
    const char* Name;
    bool ReadOnly;
    bool HasFile;
    const char* XdgConfigHome;  // nullptr: unset
    std::string Expected;       // "beside", or a path under the test folder
    bool Installed = false;     // in the bin folder of a prefix that holds the menu entry
  };
  const TCase cases[] = {
      {"writable folder", false, false, "/xdg", "beside"},
      {"writable folder with its file", false, true, "/xdg", "beside"},
      {"read-only folder with its file", true, true, "/xdg", "beside"},
      {"read-only folder without a file", true, false, "/xdg", "/xdg/velmora/velmora.INI"},
      {"trailing slash of XDG_CONFIG_HOME", true, false, "/xdg/", "/xdg/velmora/velmora.INI"},
      {"XDG_CONFIG_HOME unset", true, false, nullptr, "/home/.config/velmora/velmora.INI"},
      {"XDG_CONFIG_HOME empty", true, false, "", "/home/.config/velmora/velmora.INI"},
      {"XDG_CONFIG_HOME relative", true, false, "xdg", "/home/.config/velmora/velmora.INI"},
      // Whoever runs an installed copy, root included, and whatever stands
      // beside it: never a settings file in a folder of programs.
      {"installed, in a writable folder", false, false, "/xdg", "/xdg/velmora/velmora.INI", true},
      {"installed, a file beside it", false, true, "/xdg", "/xdg/velmora/velmora.INI", true},
      {"installed, XDG_CONFIG_HOME unset", false, false, nullptr, "/home/.config/velmora/velmora.INI", true},
  };
  const std::string root = Dir();
  const TChildResult child = RunInChild(
      [&]() -> std::string {
        const std::string writable = root + "/writable";
        const std::string readOnly = root + "/read-only";
        const std::string installed = root + "/prefix/bin";
        fs::create_directories(writable);
        fs::create_directories(installed);
        fs::create_directories(fs::path(installed + "/" VELMORA_INSTALLED_MARKER).parent_path());
        Store(installed + "/" VELMORA_INSTALLED_MARKER, "");
        fs::create_directories(readOnly + "/with-file");
        fs::create_directories(readOnly + "/without-file");
        Store(writable + "/velmora.INI", kSettings);
        Store(readOnly + "/with-file/velmora.INI", kSettings);
        if (::geteuid() == 0) {
          if (::unshare(CLONE_NEWNS) != 0) return "skip: unshare: " + std::string(std::strerror(errno));
          if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "skip: private /";
          if (::mount(readOnly.c_str(), readOnly.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
              ::mount(nullptr, readOnly.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
            return "skip: read-only mount: " + std::string(std::strerror(errno));
          }
        } else {
          fs::permissions(readOnly + "/with-file", fs::perms::owner_write, fs::perm_options::remove);
          fs::permissions(readOnly + "/without-file", fs::perms::owner_write, fs::perm_options::remove);
        }
        ::setenv("HOME", (root + "/home").c_str(), 1);
        std::string report;
        for (const TCase& c : cases) {
          if (c.XdgConfigHome == nullptr) {
            ::unsetenv("XDG_CONFIG_HOME");
          } else {
            const std::string value = c.XdgConfigHome[0] == '/' ? root + c.XdgConfigHome : c.XdgConfigHome;
            ::setenv("XDG_CONFIG_HOME", value.c_str(), 1);
          }
          const std::string writableFolder = c.Installed ? installed : writable;
          std::string folder = c.ReadOnly ? readOnly + (c.HasFile ? "/with-file" : "/without-file") : writableFolder;
          if (!c.ReadOnly && !c.HasFile) fs::remove(writableFolder + "/velmora.INI");
          if (!c.ReadOnly && c.HasFile) Store(writableFolder + "/velmora.INI", kSettings);
          const std::string chosen = ChooseSettingsPath(folder + "/velmora");
          report += chosen == folder + "/velmora.INI" ? "beside"
                    : chosen.starts_with(root)        ? chosen.substr(root.size())
                                                      : chosen;
          report += "\n";
        }
        if (::geteuid() != 0) {
          fs::permissions(readOnly + "/with-file", fs::perms::owner_write, fs::perm_options::add);
          fs::permissions(readOnly + "/without-file", fs::perms::owner_write, fs::perm_options::add);
        }
        return report;
      },
      30);
  ASSERT_TRUE(child.Exited) << "ended by signal " << child.Signal;
  if (child.Output.starts_with("skip")) GTEST_SKIP() << child.Output;
  std::istringstream report(child.Output);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string chosen;
    std::getline(report, chosen);
    EXPECT_EQ(chosen, c.Expected);
  }
  // No executable known, no settings file: never one in the current folder.
  EXPECT_EQ(ChooseSettingsPath(""), "");
}

// A copy whose program file is removed before it works out its settings
// path (the kernel then names it "<path> (deleted)") still keeps them beside
// <path>.
TEST_F(SettingsFileKinds, ARemovedProgramFileKeepsItsSettingsPath) {
  const std::string copy = PathOf("velmora");
  fs::copy_file(VELMORA_SETTINGS_PATH_PROBE, copy);
  for (const bool remove : {false, true}) {
    SCOPED_TRACE(remove ? "removed" : "in place");
    if (!fs::exists(copy)) fs::copy_file(VELMORA_SETTINGS_PATH_PROBE, copy);
    const std::string command = "'" + copy + "'" + (remove ? " --remove-self" : "");
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    EXPECT_EQ(::pclose(pipe), 0);
    EXPECT_EQ(output, copy + "\n" + PathOf("velmora.INI") + "\n");
    EXPECT_EQ(fs::exists(copy), !remove);
  }
}

}  // namespace
}  // namespace velmora::test
