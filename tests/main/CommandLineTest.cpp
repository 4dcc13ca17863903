// --help and --version: which parameter asks for what, and what reaches the
// output, before any window exists.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "main/CommandLine.h"

namespace velmora::test {
namespace {

TEST(CommandLineTest, FirstInfoOptionWinsAndOnlyExactSpellingsCount) {
  struct TCase {
    std::vector<Text> Arguments;
    TInfoRequest Expected;
  };
  const TCase cases[] = {
      {{u"velmora"}, TInfoRequest::kNone},
      {{u"velmora", u"/SWEDISH", u"other"}, TInfoRequest::kNone},
      {{u"velmora", u"--help"}, TInfoRequest::kHelp},
      {{u"velmora", u"/ENGLISH", u"--version"}, TInfoRequest::kVersion},
      {{u"velmora", u"--version", u"--help"}, TInfoRequest::kVersion},
      {{u"velmora", u"x", u"--help", u"--version"}, TInfoRequest::kHelp},
      {{u"velmora", u"-h"}, TInfoRequest::kHelp},
      {{u"velmora", u"/ENGLISH", u"-h", u"--version"}, TInfoRequest::kHelp},
      // Not the options: other case, glued text, other short forms, the single-dash spelling.
      {{u"velmora", u"--HELP", u"--Version", u"--helpx", u"-H", u"-hx", u"-V", u"-v", u"-help", u"/HELP"},
       TInfoRequest::kNone},
      // Index 0 is the executable, even when it is called --help.
      {{u"--help"}, TInfoRequest::kNone},
  };
  for (const TCase& c : cases) {
    std::string shown;
    for (const Text& a : c.Arguments) shown += ToUtf8(a) + " ";
    EXPECT_EQ(InfoRequestOf(c.Arguments), c.Expected) << shown;
  }
}

// --list-outputs and --output=VALUE, looked at beside the language rule:
// exact spelling, any place after the executable; the first --output counts,
// its VALUE as written, the empty one included.
TEST(CommandLineTest, ListOutputsAndTheOutputOfThisRun) {
  struct TCase {
    std::vector<Text> Arguments;
    bool List;
    std::optional<Text> Output;
  };
  const TCase cases[] = {
      {{u"velmora"}, false, std::nullopt},
      {{u"velmora", u"--list-outputs"}, true, std::nullopt},
      {{u"velmora", u"/SWEDISH", u"--output=port:FLUID Synth"}, false, u"port:FLUID Synth"},
      {{u"velmora", u"--output=none", u"--output=virtual"}, false, u"none"},
      {{u"velmora", u"--output="}, false, u""},
      {{u"velmora", u"--output=port:S\u00e5ngen", u"--list-outputs"}, true, u"port:S\u00e5ngen"},
      // Not the options: other case, a missing "=", glued or short forms.
      {{u"velmora", u"--LIST-OUTPUTS", u"--list-outputsx", u"--output", u"--Output=none", u"-o=none", u"output=none"},
       false,
       std::nullopt},
      // Index 0 is the executable.
      {{u"--list-outputs"}, false, std::nullopt},
      {{u"--output=none"}, false, std::nullopt},
  };
  for (const TCase& c : cases) {
    std::string shown;
    for (const Text& a : c.Arguments) shown += ToUtf8(a) + " ";
    EXPECT_EQ(ListOutputsAsked(c.Arguments), c.List) << shown;
    EXPECT_EQ(OutputOption(c.Arguments), c.Output) << shown;
  }
}

// Runs the hook with a controlled locale and captures its output in a temporary file. The
// environment belongs to the whole process, so what SetUp removes has to be put back for the tests
// that follow.
class AnswerInfoRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The language rule falls back on the locale: make it English.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
      // The value is copied before unsetenv, after which the pointer from getenv may no longer be
      // valid. Only variables that were set are saved.
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
      ::unsetenv(name);
    }
  }
  // A variable that was unset before is not cleared here, so a test that sets one must unset it
  // itself.
  void TearDown() override {
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }

  // Runs the entry hook on a command line; returns what it wrote.
  static std::string Run(std::vector<std::string> arguments, std::optional<int>& status) {
    // These pointers lead into the strings of `arguments`, which must stay unchanged until the
    // call is over. The closing null matches what main receives and is not counted in the size
    // passed on.
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::FILE* out = std::tmpfile();
    if (out == nullptr) {
      ADD_FAILURE() << "no temporary file";
      return {};
    }
    status = AnswerInfoRequest(static_cast<int>(arguments.size()), argv.data(), out);
    // A stream that was written to needs a flush or a repositioning before it is read; this does
    // both and starts at the first byte.
    std::rewind(out);
    std::string text;
    // An int keeps EOF apart from a byte of 0xFF.
    for (int c; (c = std::fgetc(out)) != EOF;) text.push_back(static_cast<char>(c));
    std::fclose(out);
    return text;
  }

  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(AnswerInfoRequestTest, VersionIsOneLine) {
  std::optional<int> status;
  EXPECT_EQ(Run({"velmora", "--version"}, status), "Velmora 1.0\n");
  EXPECT_EQ(status, 0);
}

TEST_F(AnswerInfoRequestTest, HelpFollowsTheLanguageRule) {
  struct TCase {
    std::vector<std::string> Arguments;
    const char* Locale;  // LANG, or null
    const char* FirstLine;
    const char* InstalledRule;  // the words for a copy where it was installed
  };
  const char* english = "Usage: velmora [/SWEDISH | /ENGLISH]";
  const char* swedish = "Anv\u00e4ndning: velmora [/SWEDISH | /ENGLISH]";
  const char* englishRule = "A copy in the folder it was installed to";
  const char* swedishRule = "En kopia i mappen den installerades i";
  const TCase cases[] = {
      {{"velmora", "--help"}, nullptr, english, englishRule},
      {{"velmora", "--help"}, "sv_SE.UTF-8", swedish, swedishRule},
      {{"velmora", "/swedish", "--help"}, nullptr, swedish, swedishRule},
      {{"velmora", "--help", "/ENGLISH"}, "sv_SE.UTF-8", english, englishRule},
  };
  for (const TCase& c : cases) {
    if (c.Locale)
      ::setenv("LANG", c.Locale, 1);
    else
      ::unsetenv("LANG");
    std::optional<int> status;
    const std::string text = Run(c.Arguments, status);
    SCOPED_TRACE(text);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(text.substr(0, text.find('\n')), c.FirstLine);
    // Both switches, both options, the keys, when the settings are saved and
    // where, and the keys of the [MIDI] section.
    for (const char* needed : {"/SWEDISH",
                               "/ENGLISH",
                               "--help",
                               "--version",
                               "Page Down",
                               "Ctrl+Q",
                               "Esc",
                               "SIGTERM",
                               "SIGHUP",
                               "SIGINT",
                               c.InstalledRule,
                               "$XDG_CONFIG_HOME/velmora/velmora.INI",
                               "~/.config/velmora/velmora.INI",
                               " .INI ",
                               "[MIDI]",
                               "Output=synth|virtual|port:",
                               "|none",
                               "SoundFont=",
                               "Latency=MS",
                               "--list-outputs",
                               "--output=",
                               "--output=port:FLUID",
                               "Channel=1..16",
                               "Velocity=1..127",
                               "ReleaseOnFocusLoss=1"})
      EXPECT_NE(text.find(needed), std::string::npos) << needed;
    // A usage text: it fits an 80-column terminal without wrapping, and a
    // screen or two (the manual page has the rest).
    std::size_t lines = 0;
    for (std::size_t start = 0; start < text.size(); ++lines) {
      const std::size_t end = text.find('\n', start);
      ASSERT_NE(end, std::string::npos) << "the text does not end with a line break";
      const Text line = FromUtf8(text.substr(start, end - start));
      EXPECT_LE(line.size(), 79u) << ToUtf8(line);
      start = end + 1;
    }
    EXPECT_LE(lines, 40u);
  }
  ::unsetenv("LANG");
}

TEST_F(AnswerInfoRequestTest, OtherCommandLinesStartTheProgramAndPrintNothing) {
  for (std::vector<std::string> arguments :
       {std::vector<std::string>{"velmora"}, {"velmora", "/SWEDISH"}, {"velmora", "--HELP", "-H"}}) {
    std::optional<int> status = 42;
    EXPECT_EQ(Run(arguments, status), "");
    EXPECT_EQ(status, std::nullopt);
  }
}

TEST_F(AnswerInfoRequestTest, AFailedWriteIsAnError) {
  // Writes to this device fail for lack of space. With a buffered stream the error may show only
  // at the flush, so a result of 1 means that the hook noticed it before returning.
  std::FILE* full = std::fopen("/dev/full", "w");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full";
  std::string a0 = "velmora", a1 = "--help";
  char* argv[] = {a0.data(), a1.data(), nullptr};
  EXPECT_EQ(AnswerInfoRequest(2, argv, full), 1);
  std::fclose(full);
}

}  // namespace
}  // namespace velmora::test
