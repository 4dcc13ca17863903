// Whose links, homes and folders a save may use: a symbolic link on the way
// to the settings file is followed only when it belongs to the saving user
// or to root; root keeps its own settings in its own home, whatever HOME and
// XDG_CONFIG_HOME name; and a root run makes nothing in a folder of another
// user. Root only (as CI runs): each save runs in a child that is root or
// the scratch user.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "SettingsFixture.h"
#include "support/InChild.h"
#include "toolz/FileToolz.h"
#include "toolz/INIToolz.h"
#include "toolz/SettingsPath.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSettings = "[Main]\nOctave=3\nInstrument=5\n";
constexpr uid_t kRoot = 0;
constexpr uid_t kNobody = static_cast<uid_t>(-1);  // no link

class SettingsOwners : public ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make files of other users";
    ASSERT_EQ(::chmod(Dir().c_str(), 0755), 0);
  }

  // A folder of the case, with its owner and mode.
  void MakeFolder(const std::string& path, uid_t owner, mode_t mode) {
    fs::create_directories(path);
    ASSERT_EQ(::chown(path.c_str(), owner, owner == kRoot ? 0 : kUserGroup), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
  }
  void MakeFile(const std::string& path, uid_t owner, mode_t mode) {
    Store(path, kSettings);
    ASSERT_EQ(::chown(path.c_str(), owner, owner == kRoot ? 0 : kUserGroup), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
  }
  void MakeLink(const std::string& path, const std::string& target, uid_t owner) {
    fs::create_symlink(target, path);
    ASSERT_EQ(::lchown(path.c_str(), owner, owner == kRoot ? 0 : kUserGroup), 0) << path;
  }
};

// What a file holds after the save.
std::string StateOf(const std::string& path) {
  const auto contents = Contents(path);
  if (!contents) return "missing";
  if (*contents == kSettings) return "unchanged";
  if (contents->find("Octave=9") != std::string::npos) return "saved";
  return "changed: " + *contents;
}

// A start-up read and a shutdown write through a link, in folders of root,
// of the user and one shared by everyone (sticky, like /tmp). In each case:
//   user/      the scratch user's folder, holding own.INI
//   dotfiles/  the user's folder that their ~/.config links into
//   root-only/ root's folder (0700), holding root.INI (0600)
//   shared/    root's folder that anyone may write (1777)
TEST_F(SettingsOwners, ALinkIsFollowedOnlyWhenItIsTheSaversOrRoots) {
  struct TCase {
    const char* Name;
    bool AsUser;  // the save runs as kUser, else as root
    const char* Link;
    const char* Target;
    uid_t LinkOwner;  // kNobody: no link
    const char* Path;
    std::int32_t Read;  // Octave, with 4 as the default
    std::map<std::string, std::string> After;
  };
  const TCase cases[] = {
      {"root, the user's link to a file root alone may make",
       false,
       "user/velmora.INI",
       "../root-only/nologin",
       kUser,
       "user/velmora.INI",
       4,
       {{"root-only/nologin", "missing"}}},
      {"root, the user's link to root's own file",
       false,
       "user/velmora.INI",
       "../root-only/root.INI",
       kUser,
       "user/velmora.INI",
       4,
       {{"root-only/root.INI", "unchanged"}}},
      {"root, the user's link to root's folder on the way",
       false,
       "user/config",
       "../root-only",
       kUser,
       "user/config/root.INI",
       4,
       {{"root-only/root.INI", "unchanged"}}},
      {"root, an absolute link of the user on the way",
       false,
       "user/config",
       "/root-only",
       kUser,
       "user/config/new.INI",
       4,
       {{"root-only/new.INI", "missing"}}},
      {"root, its own link",
       false,
       "user/velmora.INI",
       "../root-only/root.INI",
       kRoot,
       "user/velmora.INI",
       3,
       {{"root-only/root.INI", "saved"}}},
      {"root, a new file in the user's folder",
       false,
       "",
       "",
       kNobody,
       "user/new.INI",
       4,
       {{"user/new.INI", "missing"}}},
      {"the user, their own link",
       true,
       "user/velmora.INI",
       "own.INI",
       kUser,
       "user/velmora.INI",
       3,
       {{"user/own.INI", "saved"}}},
      {"the user, their own link to their dotfiles on the way",
       true,
       "user/velmora",
       "../dotfiles/velmora",
       kUser,
       "user/velmora/velmora.INI",
       3,
       {{"dotfiles/velmora/velmora.INI", "saved"}}},
      {"the user, another user's link in a shared folder",
       true,
       "shared/velmora.INI",
       "../user/own.INI",
       kOtherUser,
       "shared/velmora.INI",
       4,
       {{"user/own.INI", "unchanged"}}},
      {"the user, root's link in a shared folder",
       true,
       "shared/velmora.INI",
       "../user/own.INI",
       kRoot,
       "shared/velmora.INI",
       3,
       {{"user/own.INI", "saved"}}},
  };
  int index = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string folder = PathOf("case" + std::to_string(index++)) + "/";
    MakeFolder(folder, kRoot, 0755);
    MakeFolder(folder + "user", kUser, 0755);
    MakeFolder(folder + "dotfiles/velmora", kUser, 0755);
    MakeFolder(folder + "root-only", kRoot, 0700);
    MakeFolder(folder + "shared", kRoot, 01777);
    MakeFile(folder + "user/own.INI", kUser, 0644);
    MakeFile(folder + "dotfiles/velmora/velmora.INI", kUser, 0644);
    MakeFile(folder + "root-only/root.INI", kRoot, 0600);
    // An absolute target is one in the case's folder.
    const std::string target = c.Target[0] == '/' ? folder + (c.Target + 1) : c.Target;
    if (c.LinkOwner != kNobody) MakeLink(folder + c.Link, target, c.LinkOwner);
    const std::string path = folder + c.Path;
    const TChildResult child = RunInChild(
        [&] {
          if (c.AsUser) BecomeUser();
          const std::int32_t read = ReadIniInteger("Main", "Octave", 4, path);
          WriteIniInteger("Main", "Octave", 9, path);
          return std::to_string(read);
        },
        30);
    ASSERT_TRUE(child.Exited) << "ended by signal " << child.Signal;
    EXPECT_EQ(child.Output, std::to_string(c.Read));
    for (const auto& [file, state] : c.After) {
      EXPECT_EQ(StateOf(folder + file), state) << file;
    }
    // Nothing made beside root's file, no temporary left anywhere.
    EXPECT_EQ(Entries(folder + "root-only"), std::set<std::string>{"root.INI"});
    EXPECT_EQ(Entries(folder + "dotfiles/velmora"), std::set<std::string>{"velmora.INI"});
    if (c.LinkOwner != kNobody) {
      EXPECT_TRUE(fs::is_symlink(folder + c.Link)) << "the link was replaced";
    }
  }
}

// Every file and folder under folder, with its owner, in order of name.
std::string Tree(const std::string& folder) {
  std::set<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    struct stat info {};
    ::lstat(entry.path().c_str(), &info);
    entries.insert(fs::relative(entry.path(), folder).string() + ":" + std::to_string(info.st_uid));
  }
  std::string tree;
  for (const std::string& entry : entries) tree += entry + " ";
  return tree;
}

// Where a copy keeps its settings and what its first save makes, with HOME
// and XDG_CONFIG_HOME set as sudo leaves them (the user's) or as root's own
// session sets them. Root's home from the password database is a scratch
// folder mounted over it in a mount namespace of the child's own.
TEST_F(SettingsOwners, RootKeepsItsOwnSettingsWhateverTheEnvironmentNames) {
  const passwd* rootEntry = ::getpwuid(0);
  ASSERT_NE(rootEntry, nullptr);
  const std::string rootHome = rootEntry->pw_dir;
  struct TCase {
    const char* Name;
    bool AsUser;
    const char* Home;           // under the test folder; nullptr: unset
    const char* XdgConfigHome;  // the same
    const char* Copy;           // the program's folder
    const char* Expected;       // ~ stands for root's home from the password database
    const char* UsersTree;      // the user's home afterwards
  };
  const TCase cases[] = {
      {"root with the user's HOME", false, "user-home", nullptr, "prefix/bin", "~/.config/velmora/velmora.INI", ""},
      {"root with the user's HOME and XDG_CONFIG_HOME", false, "user-home", "user-home/.config", "prefix/bin",
       "~/.config/velmora/velmora.INI", ".config:65534 "},
      {"root with an XDG_CONFIG_HOME yet to be made in the user's home", false, "user-home", "user-home/config",
       "prefix/bin", "~/.config/velmora/velmora.INI", ""},
      {"root without HOME", false, nullptr, nullptr, "prefix/bin", "~/.config/velmora/velmora.INI", ""},
      {"root with a HOME of root's own", false, "root-home", nullptr, "prefix/bin",
       "root-home/.config/velmora/velmora.INI", ""},
      {"root with an XDG_CONFIG_HOME of root's own yet to be made", false, "user-home", "root-home/xdg", "prefix/bin",
       "root-home/xdg/velmora/velmora.INI", ""},
      {"root running a copy in the user's folder that holds no settings", false, "user-home", nullptr,
       "user-home/portable", "~/.config/velmora/velmora.INI", "portable/velmora:65534 portable:65534 "},
      {"the user with their HOME", true, "user-home", nullptr, "prefix/bin", "user-home/.config/velmora/velmora.INI",
       ".config/velmora/velmora.INI:65534 .config/velmora:65534 .config:65534 "},
  };
  const std::string marker = std::string("prefix/bin/") + VELMORA_INSTALLED_MARKER;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::error_code ignored;
    for (const char* name : {"user-home", "root-home", "root-pw-home", "prefix"}) fs::remove_all(PathOf(name), ignored);
    MakeFolder(PathOf("user-home"), kUser, 0755);
    if (c.XdgConfigHome != nullptr && std::string(c.XdgConfigHome) == "user-home/.config") {
      MakeFolder(PathOf(c.XdgConfigHome), kUser, 0755);
    }
    MakeFolder(PathOf("root-home"), kRoot, 0755);
    MakeFolder(PathOf("root-pw-home"), kRoot, 0700);
    MakeFolder(PathOf(c.Copy), std::string(c.Copy).starts_with("user-home") ? kUser : kRoot, 0755);
    fs::create_directories(fs::path(PathOf(marker)).parent_path());
    Store(PathOf(marker), "");
    const std::string program = PathOf(c.Copy) + "/velmora";
    fs::copy_file(VELMORA_SETTINGS_PATH_PROBE, program);
    const uid_t copyOwner = std::string(c.Copy).starts_with("user-home") ? kUser : kRoot;
    ASSERT_EQ(::chown(program.c_str(), copyOwner, copyOwner == kRoot ? 0 : kUserGroup), 0);
    const TChildResult child = RunInChild(
        [&]() -> std::string {
          if (::unshare(CLONE_NEWNS) != 0) return "skip: unshare: " + std::string(std::strerror(errno));
          if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "skip: private /";
          if (::mount(PathOf("root-pw-home").c_str(), rootHome.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            return "skip: bind mount over root's home: " + std::string(std::strerror(errno));
          }
          c.Home ? ::setenv("HOME", PathOf(c.Home).c_str(), 1) : ::unsetenv("HOME");
          c.XdgConfigHome ? ::setenv("XDG_CONFIG_HOME", PathOf(c.XdgConfigHome).c_str(), 1)
                          : ::unsetenv("XDG_CONFIG_HOME");
          if (c.AsUser) BecomeUser();
          FILE* pipe = ::popen(("'" + program + "' --save").c_str(), "r");
          if (pipe == nullptr) return "popen";
          std::string output;
          char buffer[512];
          while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
          ::pclose(pipe);
          return output;
        },
        30);
    ASSERT_TRUE(child.Exited) << "ended by signal " << child.Signal;
    if (child.Output.starts_with("skip")) GTEST_SKIP() << child.Output;
    std::string expected = c.Expected;
    expected = expected.starts_with("~") ? rootHome + expected.substr(1) : PathOf(expected);
    EXPECT_EQ(child.Output, program + "\n" + expected + "\n");
    // What the save made, seen outside the mount.
    const std::string made =
        expected.starts_with(rootHome + "/") ? PathOf("root-pw-home") + expected.substr(rootHome.size()) : expected;
    EXPECT_EQ(ReadIniInteger("Main", "Octave", 4, made), 9) << made;
    std::string usersTree = Tree(PathOf("user-home"));
    EXPECT_EQ(usersTree, c.UsersTree);
  }
}

}  // namespace
}  // namespace velmora::test
