#include "toolz/SettingsPath.h"

#include <cstdlib>
#include <string_view>

#include "toolz/FileToolz.h"

namespace velmora {

namespace {

#ifdef _WIN32
constexpr std::string_view kPathSeparators = "/\\:";
#else
constexpr std::string_view kPathSeparators = "/";
#endif

}  // namespace

std::string SettingsPathFor(const std::string& executablePath) {
  const std::size_t separator = executablePath.find_last_of(kPathSeparators);
  const std::size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
  const std::size_t dot = executablePath.rfind('.');
  const bool hasExtension = dot != std::string::npos && dot >= nameStart;
  return (hasExtension ? executablePath.substr(0, dot) : executablePath) + ".INI";
}

std::string ExecutablePath() {
  try {
    return files::RunningExecutablePath();
  } catch (...) {
    return {};
  }
}

std::string UserSettingsPath() {
#ifdef _WIN32
  return {};
#else
  std::string base;
  // A relative XDG_CONFIG_HOME is invalid and ignored, and so is one that is
  // not root's when root runs (the home folder has the same rule).
  if (const char* config = std::getenv("XDG_CONFIG_HOME");
      config != nullptr && config[0] == '/' && files::IsOwnFolder(config)) {
    base = config;
  } else {
    const std::string home = files::HomeFolder();
    if (home.empty()) return {};
    base = home + (home.ends_with('/') ? "" : "/") + ".config";
  }
  while (base.size() > 1 && base.ends_with('/')) base.pop_back();
  return base + (base == "/" ? "" : "/") + "velmora/velmora.INI";
#endif
}

#ifndef _WIN32
bool IsInstalledCopy(const std::string& executablePath) {
  const std::string folder = files::FolderOf(executablePath);
  if (folder.empty()) return false;
  if (folder == VELMORA_INSTALL_BINDIR) return true;
  // Installed under another prefix (a package's /usr, a user's ~/.local):
  // the menu entry that every install puts there lies beside the program.
  return files::Exists(folder + "/" VELMORA_INSTALLED_MARKER);
}
#endif

std::string ChooseSettingsPath(const std::string& executablePath) {
  // Without a known executable there is no settings file, rather than one in
  // whatever the current folder happens to be.
  if (executablePath.empty()) return {};
  const std::string beside = SettingsPathFor(executablePath);
#ifndef _WIN32
  // An installed copy never keeps settings beside itself, even where it could
  // (root running /usr/bin/velmora): that file would be every user's, and a
  // folder on PATH is no place for it.
  if (IsInstalledCopy(executablePath)) return UserSettingsPath();
  if (!files::Exists(beside) && !files::FolderIsWritable(files::FolderOf(beside))) {
    const std::string user = UserSettingsPath();
    if (!user.empty()) return user;
  }
#endif
  return beside;
}

std::string SettingsPath() {
  static const std::string path = [] {
    try {
      return ChooseSettingsPath(ExecutablePath());
    } catch (...) {
      return std::string();
    }
  }();
  return path;
}

}  // namespace velmora
