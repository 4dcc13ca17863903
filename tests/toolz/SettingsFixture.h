#pragma once
// What the POSIX settings tests share: a scratch folder of real files, their
// bytes, and a scratch user to save as. The user is a bare number, uid and
// gid 65534 (nobody on Debian): a forked child takes it with setresuid, so
// the test needs no account made for it. Root only (as CI runs).

#include <gtest/gtest.h>

#include <grp.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>

namespace velmora::test {

inline constexpr uid_t kUser = 65534;
inline constexpr gid_t kUserGroup = 65534;
// A second user, for links that belong to neither the saver nor root.
inline constexpr uid_t kOtherUser = 65533;
inline constexpr gid_t kOtherGroup = 100;

// For the rest of this process (a forked child's): kUser, with no groups.
inline void BecomeUser() {
  ::setgroups(0, nullptr);
  if (::setresgid(kUserGroup, kUserGroup, kUserGroup) != 0 || ::setresuid(kUser, kUser, kUser) != 0) ::_exit(3);
}

inline std::optional<std::string> Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void Store(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  ASSERT_TRUE(out.good()) << path;
}

inline std::set<std::string> Entries(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// A fresh folder per test, removed with everything in it afterwards.
class ScratchFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-ini-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string PathOf(const std::string& name) const { return (std::filesystem::path(dir_) / name).string(); }
  std::string Path() const { return PathOf("velmora.INI"); }
  const std::string& Dir() const { return dir_; }

 private:
  std::string dir_;
};

}  // namespace velmora::test
