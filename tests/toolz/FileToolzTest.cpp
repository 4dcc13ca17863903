// The file layer's rules that hold on both platforms, each with its own
// path rules: the folder of a path, and the lock of the settings file.

#include "toolz/FileToolz.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <vector>

namespace velmora::files {
namespace {

namespace fs = std::filesystem;

TEST(FolderOf, IsThePathUpToItsLastSeparator) {
  struct TCase {
    const char* Path;
    const char* Folder;
  };
  const TCase cases[] = {
      {"velmora.INI", ""},
      {"", ""},
      {"settings/velmora.INI", "settings"},
      {"/home/user/velmora.INI", "/home/user"},
      {"/velmora.INI", "/"},
      {"settings/", "settings"},
#ifdef _WIN32
      {"C:\\Program Files\\Velmora\\velmora.INI", "C:\\Program Files\\Velmora"},
      {"C:/Users/user/velmora.INI", "C:/Users/user"},
      {"C:\\Users/user\\velmora.INI", "C:\\Users/user"},
      // A drive's root and a drive alone are folders of their own.
      {"C:\\velmora.INI", "C:\\"},
      {"C:/velmora.INI", "C:/"},
      {"C:\\", "C:\\"},
      {"C:velmora.INI", "C:"},
      {"C:", "C:"},
      {"\\velmora.INI", "\\"},
      {"\\\\server\\share\\velmora.INI", "\\\\server\\share"},
#else
      // Only the slash separates; backslash and colon are parts of names.
      {"C:\\Velmora\\velmora.INI", ""},
      {"/mnt/c:/velmora.INI", "/mnt/c:"},
      {"//velmora.INI", "/"},
#endif
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(FolderOf(c.Path), c.Folder);
  }
}

class ReplaceLock : public testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    folder_ = fs::temp_directory_path() / ("velmora-lock-" + std::to_string(random()));
    ASSERT_TRUE(fs::create_directory(folder_));
    for (const char* name : {"velmora.INI", "other.INI"}) std::ofstream(folder_ / name) << "[Main]\n";
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  std::string PathOf(const fs::path& name) const { return (folder_ / name).string(); }

  fs::path folder_;
};

// On a thread of its own: a named mutex is held per thread, so a second
// holder on the same thread would simply take it again.
std::future<bool> TimesOutOnAnotherThread(std::string path) {
  return std::async(std::launch::async, [path] { return TReplaceLock(path).TimedOut(); });
}

TEST_F(ReplaceLock, ASecondHolderWaitsForTheFirstAndThenGetsIt) {
  const std::string path = PathOf("velmora.INI");
  struct TContender {
    const char* Name;
    std::string Path;
    bool WaitsInVain;
  };
  std::vector<TContender> contenders = {
      {"the same path", path, true},
      {"through a detour", PathOf(fs::path("..") / folder_.filename() / "velmora.INI"), true},
#ifdef _WIN32
      // The file system ignores case, and so does the lock.
      {"in other letter case", PathOf("VELMORA.ini"), true},
      // The lock is the file's own.
      {"another file of the same folder", PathOf("other.INI"), false},
#else
      // The lock is the folder's: a replace swaps the file itself.
      {"another file of the same folder", PathOf("other.INI"), true},
#endif
  };
  {
    const TReplaceLock first(path);
    ASSERT_FALSE(first.TimedOut());
    // All at once: each that waits in vain waits the lock's few seconds.
    std::vector<std::future<bool>> results;
    for (const TContender& c : contenders) results.push_back(TimesOutOnAnotherThread(c.Path));
    for (std::size_t i = 0; i < contenders.size(); ++i) {
      SCOPED_TRACE(contenders[i].Name);
      EXPECT_EQ(results[i].get(), contenders[i].WaitsInVain);
    }
  }
  EXPECT_FALSE(TimesOutOnAnotherThread(path).get()) << "the lock outlived its holder";
}

}  // namespace
}  // namespace velmora::files
