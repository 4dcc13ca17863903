// What the program reads at start besides the settings file: its command
// line, and the environment that chooses the language and the settings
// path (HOME, XDG_CONFIG_HOME, LANG), with any bytes in them.
//
// Input: a flags byte (whether HOME and XDG_CONFIG_HOME are set, which LANG,
// whether the answer goes to a file or to a full disk), then, separated by
// zero bytes: HOME, XDG_CONFIG_HOME, an executable's path, and the command
// line from argv[0] on.
//
// Checked, against the rules written out again here:
// - the first parameter after argv[0] that is exactly "--help" (or "-h")
//   or "--version" is answered, with the text in the language that the first
//   "/SWEDISH" or "/ENGLISH" (in any letter case, by Unicode's rules) or
//   else LANG chooses; nothing else is answered and nothing is written;
//   the answer is written whole, and a full disk gives status 1;
// - "--list-outputs" is asked when a parameter after argv[0] is exactly it,
//   and the output chosen is the rest of the first parameter after argv[0]
//   that begins with "--output=", exactly;
// - the settings file beside an executable is its path with the extension
//   of its last part replaced by ".INI";
// - the user's settings file lies under an absolute XDG_CONFIG_HOME, else
//   under HOME/.config, else under the password database's home, without
//   doubled or trailing slashes; as root, only a folder of which every
//   existing part is root's counts;
// - a copy's settings path is the one beside it or the user's, and none
//   without an executable.
//
// The file system is only looked at, never written.

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/CommandLine.h"
#include "toolz/SettingsPath.h"
#include "toolz/Toolz.h"

namespace {

using namespace velmora;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "\n*** start-up inputs: %s\n", what);
  std::abort();
}

void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

constexpr const char* kLanguages[8] = {"",           "C", "sv_SE.UTF-8", "sv_SE", "en_US.UTF-8", "sv_FI.UTF-8",
                                       "sv_SE@euro", "sv"};

bool SwedishLocale(std::string_view lang) { return lang.substr(0, lang.find_first_of(".@")) == "sv_SE"; }

// One character of valid UTF-8, or nothing for a malformed, overlong or
// surrogate sequence (which is then no letter at all).
std::optional<char32_t> Decode(std::string_view& text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
  if (length == 0 || length > text.size()) {
    text.remove_prefix(1);
    return std::nullopt;
  }
  char32_t code = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) {
      text.remove_prefix(i);
      return std::nullopt;
    }
    code = (code << 6) | (byte(i) & 0x3F);
  }
  text.remove_prefix(length);
  constexpr char32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) return std::nullopt;
  return code;
}

// Whether the parameter is `word` (upper-case ASCII) in any letter case:
// the only other characters whose capital is a Latin letter of these words
// are the dotless i and the long s.
bool SpellsInAnyCase(std::string_view parameter, std::string_view word) {
  for (const char letter : word) {
    if (parameter.empty()) return false;
    const std::optional<char32_t> c = Decode(parameter);
    if (!c) return false;
    const char32_t upper = *c >= 'a' && *c <= 'z' ? *c - 32 : *c == 0x131 ? U'I' : *c == 0x17F ? U'S' : *c;
    if (upper != static_cast<unsigned char>(letter)) return false;
  }
  return parameter.empty();
}

void CheckCommandLine(const std::vector<std::string>& argv, bool swedishLocale, bool fullDisk) {
  TInfoRequest expected = TInfoRequest::kNone;
  std::optional<bool> switched;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    if (expected == TInfoRequest::kNone && (argv[i] == "--help" || argv[i] == "-h")) expected = TInfoRequest::kHelp;
    if (expected == TInfoRequest::kNone && argv[i] == "--version") expected = TInfoRequest::kVersion;
    if (!switched && SpellsInAnyCase(argv[i], "/SWEDISH")) switched = true;
    if (!switched && SpellsInAnyCase(argv[i], "/ENGLISH")) switched = false;
  }
  const bool swedish = switched.value_or(swedishLocale);

  std::vector<Text> arguments;
  bool listOutputs = false;
  std::optional<std::string> output;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    arguments.push_back(FromUtf8(argv[i]));
    if (i == 0) continue;
    listOutputs = listOutputs || argv[i] == "--list-outputs";
    if (!output && argv[i].starts_with("--output=")) output = argv[i].substr(9);
  }
  Check(ListOutputsAsked(arguments) == listOutputs, "--list-outputs taken otherwise");
  const std::optional<Text> chosen = OutputOption(arguments);
  Check(chosen.has_value() == output.has_value() && (!output || *chosen == FromUtf8(*output)),
        "--output= taken otherwise");

  std::vector<char*> pointers;
  std::vector<std::string> copies = argv;
  for (std::string& arg : copies) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  std::FILE* out = fullDisk ? std::fopen("/dev/full", "w") : std::tmpfile();
  if (out == nullptr) Fail("no file to answer to");
  SetCommandLine({u"not", u"/SWEDISH"});
  const std::optional<int> status = AnswerInfoRequest(static_cast<int>(argv.size()), pointers.data(), out);
  std::fflush(out);
  const long written = fullDisk ? 0 : std::ftell(out);
  std::string text(written > 0 ? static_cast<std::size_t>(written) : 0, '\0');
  if (!fullDisk) {
    std::rewind(out);
    if (std::fread(text.data(), 1, text.size(), out) != text.size()) Fail("the answer cannot be read back");
  }
  std::fclose(out);

  if (expected == TInfoRequest::kNone) {
    Check(!status.has_value(), "an answer without --help or --version");
    Check(text.empty(), "something written without a request");
    Check(CommandLine().size() == 2 && CommandLine()[1] == u"/SWEDISH", "the command line taken without a request");
    return;
  }
  Check(status.has_value(), "--help or --version not answered");
  Check(*status == (fullDisk ? 1 : 0), fullDisk ? "a full disk passed for success" : "an answer failed");
  const std::string answer = InfoText(expected, swedish);
  Check(!answer.empty(), "an empty answer");
  Check(expected != TInfoRequest::kVersion || answer.starts_with("Velmora "), "the version answered otherwise");
  Check(expected != TInfoRequest::kHelp || answer.starts_with(swedish ? "Anv\u00e4ndning: " : "Usage: "),
        "the help in the wrong language");
  Check(fullDisk || text == answer, "the answer not written whole");
}

// As root, only a folder whose existing parts all belong to root.
bool Counts(const char* folder) {
  if (folder == nullptr || folder[0] != '/') return false;
  if (::geteuid() != 0) return true;
  const std::string path = folder;
  std::vector<std::string> parts;
  for (std::size_t i = 1; i < path.size(); ++i) {
    if (path[i] == '/') parts.push_back(path.substr(0, i));
  }
  parts.push_back(path);
  for (const std::string& part : parts) {
    struct stat info {};
    // The first part that is not there: the rest is root's to make.
    if (::lstat(part.c_str(), &info) != 0) return errno == ENOENT;
    if (info.st_uid != 0) return false;
  }
  return true;
}

std::string PasswordHome() {
  const passwd* entry = ::getpwuid(::geteuid());
  return entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/' ? entry->pw_dir : "";
}

void CheckSettingsPaths(const char* home, const char* xdg, const std::string& executable) {
  // Beside the executable.
  const std::size_t nameStart = executable.rfind('/') == std::string::npos ? 0 : executable.rfind('/') + 1;
  const std::size_t dot = executable.rfind('.');
  const std::string stem = dot != std::string::npos && dot >= nameStart ? executable.substr(0, dot) : executable;
  const std::string beside = SettingsPathFor(executable);
  Check(beside == stem + ".INI", "the extension rule broken");

  // The user's.
  std::string base;
  if (Counts(xdg)) {
    base = xdg;
  } else {
    base = Counts(home) ? std::string(home) : PasswordHome();
    if (!base.empty()) base += base.ends_with('/') ? ".config" : "/.config";
  }
  while (base.size() > 1 && base.ends_with('/')) base.pop_back();
  const std::string expected = base.empty() ? "" : base + (base == "/" ? "" : "/") + "velmora/velmora.INI";
  const std::string user = UserSettingsPath();
  Check(user == expected, "the user's settings file is not where the rule puts it");

  const std::string chosen = ChooseSettingsPath(executable);
  Check(!executable.empty() || chosen.empty(), "a settings path without an executable");
  // (An installed copy of a user without a home has none.)
  Check(executable.empty() || chosen == beside || chosen == user,
        "a settings path neither beside the copy nor the user's");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  std::vector<std::string> parts(1);
  for (std::size_t i = 1; i < size; ++i) {
    if (data[i] == 0) {
      parts.emplace_back();
    } else {
      parts.back() += static_cast<char>(data[i]);
    }
  }
  while (parts.size() < 4) parts.emplace_back();
  const char* home = (flags & 1) != 0 ? parts[0].c_str() : nullptr;
  const char* xdg = (flags & 2) != 0 ? parts[1].c_str() : nullptr;
  home != nullptr ? ::setenv("HOME", home, 1) : ::unsetenv("HOME");
  xdg != nullptr ? ::setenv("XDG_CONFIG_HOME", xdg, 1) : ::unsetenv("XDG_CONFIG_HOME");
  const char* lang = kLanguages[(flags >> 2) & 7];
  ::setenv("LANG", lang, 1);

  CheckSettingsPaths(home, xdg, parts[2]);
  CheckCommandLine(std::vector<std::string>(parts.begin() + 3, parts.end()), SwedishLocale(lang), (flags & 0x20) != 0);
  return 0;
}
