// The language rule: command-line switches first, then the user's locale.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "toolz/Toolz.h"

#ifdef _WIN32
#include "toolz/win32/Win32.h"
#endif

namespace velmora {
namespace {

#ifndef _WIN32

// Checks the language choice by changing the process's real inputs, the command line and the
// locale, and comparing what LocaleIdentifier() and IsSwedish() then answer with tables of
// expected results. Outside Windows the locale comes from three environment variables, on Windows
// from the thread locale, so each branch of the #ifdef has its own LanguageRule fixture. Both
// fixtures save this shared state in SetUp and put it back in TearDown, which lets a test
// overwrite it freely. Within a test the inputs must be set before the rule is asked.
constexpr const char* kLocaleVariables[] = {"LC_ALL", "LC_MESSAGES", "LANG"};

// Keeps the locale variables and the command line of the process as they
// were, whatever a test sets.
class LanguageRule : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kLocaleVariables) {
      const char* value = std::getenv(name);
      // Copied into a string because later setenv calls may invalidate getenv's pointer. An unset
      // variable is kept as nullopt, distinct from one set to the empty string.
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
    savedCommandLine_ = CommandLine();
    // Starts with all three unset, so the locale of whoever runs the tests decides no case.
    SetLocale(nullptr, nullptr, nullptr);
  }

  void TearDown() override {
    // saved_ was filled in the order of kLocaleVariables, so the same index pairs a value with its
    // name.
    for (std::size_t i = 0; i < saved_.size(); ++i) SetVariable(kLocaleVariables[i], saved_[i]);
    SetCommandLine(savedCommandLine_);
  }

  static void SetVariable(const char* name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }

  // nullptr leaves the variable unset.
  static void SetLocale(const char* all, const char* messages, const char* lang) {
    // The order must match kLocaleVariables, since the loop pairs them by index.
    const char* values[] = {all, messages, lang};
    for (std::size_t i = 0; i < 3; ++i) {
      // Only nullptr unsets: "" becomes a variable that exists but is empty, which the last row of
      // the locale table depends on.
      SetVariable(kLocaleVariables[i], values[i] ? std::optional<std::string>(values[i]) : std::nullopt);
    }
  }

  static void SetParameters(std::vector<Text> parameters) {
    // The rule skips the first entry as the executable. Without this one, a case's first switch
    // would be passed over.
    parameters.insert(parameters.begin(), u"/usr/bin/velmora");
    SetCommandLine(std::move(parameters));
  }

 private:
  std::vector<std::optional<std::string>> saved_;
  std::vector<Text> savedCommandLine_;
};

// The first non-empty variable decides, in the order LC_ALL, LC_MESSAGES, LANG, even when it names
// no language: "C" in LC_ALL gives English although both others say sv_SE. The name must be sv_SE
// whole, followed by nothing, an encoding or a modifier, so sv_SEX is English.
TEST_F(LanguageRule, LocaleIdentifierIsSwedishOnlyForSwedishAsUsedInSweden) {
  struct TCase {
    const char* All;
    const char* Messages;
    const char* Lang;
    std::uint32_t Identifier;
  };
  const TCase cases[] = {
      {nullptr, nullptr, "sv_SE", kLocaleSwedishSweden},
      {nullptr, nullptr, "sv_SE.UTF-8", kLocaleSwedishSweden},
      {nullptr, nullptr, "sv_SE@euro", kLocaleSwedishSweden},
      {nullptr, nullptr, "sv_SE.ISO-8859-1@euro", kLocaleSwedishSweden},
      {nullptr, nullptr, "sv_FI", kLocaleEnglishUS},
      {nullptr, nullptr, "sv_FI.UTF-8", kLocaleEnglishUS},
      {nullptr, nullptr, "sv", kLocaleEnglishUS},
      {nullptr, nullptr, "sv_SEX", kLocaleEnglishUS},
      {nullptr, nullptr, "en_US.UTF-8", kLocaleEnglishUS},
      {nullptr, nullptr, "C", kLocaleEnglishUS},
      {nullptr, nullptr, "POSIX", kLocaleEnglishUS},
      {nullptr, nullptr, nullptr, kLocaleEnglishUS},
      {"en_US.UTF-8", nullptr, "sv_SE.UTF-8", kLocaleEnglishUS},
      {"sv_SE.UTF-8", nullptr, "en_US.UTF-8", kLocaleSwedishSweden},
      {"C", "sv_SE", "sv_SE", kLocaleEnglishUS},
      {nullptr, "sv_SE.UTF-8", "en_US.UTF-8", kLocaleSwedishSweden},
      {nullptr, "en_US.UTF-8", "sv_SE.UTF-8", kLocaleEnglishUS},
      {"", "", "sv_SE", kLocaleSwedishSweden},  // empty variables are passed over
  };
  for (const TCase& c : cases) {
    // Null pointers are replaced by text first, as appending one to a std::string is undefined.
    SCOPED_TRACE(std::string("LC_ALL=") + (c.All ? c.All : "(unset)") +
                 " LC_MESSAGES=" + (c.Messages ? c.Messages : "(unset)") + " LANG=" + (c.Lang ? c.Lang : "(unset)"));
    SetLocale(c.All, c.Messages, c.Lang);
    EXPECT_EQ(LocaleIdentifier(), c.Identifier);
  }
}

// A switch counts only if the whole parameter matches, in upper or lower case. Rows with a switch
// use a locale that would give the opposite answer, so a pass shows that the switch decided:
// /ENGLISH before /SWEDISH under sv_SE must give false, though the locale and the later switch
// both say Swedish.
TEST_F(LanguageRule, FirstSwitchWinsElseTheLocaleDecides) {
  struct TCase {
    std::vector<Text> Parameters;
    const char* Lang;
    bool Swedish;
  };
  const TCase cases[] = {
      {{}, "sv_SE.UTF-8", true},
      {{}, "sv_FI.UTF-8", false},
      {{}, "en_US.UTF-8", false},
      {{u"/SWEDISH"}, "en_US.UTF-8", true},
      {{u"/swedish"}, "en_US.UTF-8", true},
      {{u"/SwEdIsH"}, "C", true},
      {{u"/ENGLISH"}, "sv_SE.UTF-8", false},
      {{u"/english"}, "sv_SE.UTF-8", false},
      {{u"/ENGLISH", u"/SWEDISH"}, "sv_SE.UTF-8", false},
      {{u"/SWEDISH", u"/ENGLISH"}, "en_US.UTF-8", true},
      {{u"song.txt", u"/ENGLISH"}, "sv_SE.UTF-8", false},
      {{u"-x", u"/Swedish", u"/english"}, "en_US.UTF-8", true},
      // Not switches: the locale decides.
      {{u"/SWEDISHX"}, "en_US.UTF-8", false},
      {{u"/SWEDISHX"}, "sv_SE.UTF-8", true},
      {{u"SWEDISH"}, "en_US.UTF-8", false},
      {{u"/ENGLISHX"}, "sv_SE.UTF-8", true},
      {{u"ENGLISH"}, "sv_SE.UTF-8", true},
      {{u"/SWED"}, "en_US.UTF-8", false},
      {{u" /SWEDISH"}, "en_US.UTF-8", false},
      {{u"/ENGLISH "}, "sv_SE.UTF-8", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string("LANG=") + c.Lang + ", parameters: " + std::to_string(c.Parameters.size()) +
                 (c.Parameters.empty() ? "" : ", first " + ToUtf8(c.Parameters.front())));
    SetLocale(nullptr, nullptr, c.Lang);
    SetParameters(c.Parameters);
    EXPECT_EQ(IsSwedish(), c.Swedish);
  }
}

TEST_F(LanguageRule, ExecutableIsNoParameter) {
  SetLocale(nullptr, nullptr, "en_US.UTF-8");
  // Set directly, without SetParameters, so that the switch stands in the executable's place.
  // Under en_US the answer could be true only if that entry were read.
  SetCommandLine({u"/SWEDISH"});
  EXPECT_FALSE(IsSwedish());
  // Not even an executable: the rule must cope with an empty list and fall back on the locale.
  SetCommandLine({});
  EXPECT_FALSE(IsSwedish());
}

TEST_F(LanguageRule, EvaluatedAnewAtEveryCall) {
  SetParameters({});
  SetLocale(nullptr, nullptr, "sv_SE.UTF-8");
  EXPECT_TRUE(IsSwedish());
  SetLocale(nullptr, nullptr, "en_US.UTF-8");
  EXPECT_FALSE(IsSwedish());
  // LANG stays English here, so the answer flips back only if LC_ALL is read anew and outranks it.
  SetLocale("sv_SE", nullptr, "en_US.UTF-8");
  EXPECT_TRUE(IsSwedish());

  SetParameters({u"/english"});
  EXPECT_FALSE(IsSwedish());
  // With the switch gone the sv_SE still in LC_ALL decides again, so no earlier switch is
  // remembered.
  SetParameters({});
  EXPECT_TRUE(IsSwedish());
}

#else  // _WIN32

// The identifier Wine gives the thread for the LANG the test runs under,
// and whether the texts are then Swedish.
struct TUserLocale {
  const char* Lang;
  std::uint32_t Identifier;
};
constexpr TUserLocale kUserLocales[] = {
    {"sv_SE", 1053},  // Swedish as used in Sweden
    {"sv_FI", 2077},  // Swedish as used in Finland: English texts
    {"en_US", 1033},
    {"de_DE", 1031},
};

// The LANG of this run, or null when it is none of the table's.
const TUserLocale* UserLocale() {
  const char* lang = std::getenv("LANG");
  if (lang == nullptr) return nullptr;
  // Compared as a prefix, so "sv_SE.UTF-8" finds the sv_SE row. The returned pointer refers to the
  // constant table and stays valid.
  for (const TUserLocale& locale : kUserLocales)
    if (std::string(lang).starts_with(locale.Lang)) return &locale;
  return nullptr;
}

// Keeps the thread locale and the command line as they were.
class LanguageRule : public ::testing::Test {
 protected:
  void SetUp() override {
    savedLocale_ = GetThreadLocale();
    savedCommandLine_ = CommandLine();
  }
  void TearDown() override {
    SetThreadLocale(savedLocale_);
    SetCommandLine(savedCommandLine_);
  }
  static void SetParameters(std::vector<Text> parameters) {
    parameters.insert(parameters.begin(), u"C:\\Program Files\\Velmora\\velmora.exe");
    SetCommandLine(std::move(parameters));
  }

 private:
  LCID savedLocale_ = 0;
  std::vector<Text> savedCommandLine_;
};

TEST_F(LanguageRule, TheThreadStartsWithTheUsersLocaleComparedWhole) {
  const TUserLocale* locale = UserLocale();
  if (locale == nullptr) GTEST_SKIP() << "LANG is none of sv_SE, sv_FI, en_US, de_DE";
  SetParameters({});
  EXPECT_EQ(LocaleIdentifier(), locale->Identifier);
  // Finnish Swedish, 2077, differs from 1053 by 1024 and shares its low ten bits, the primary
  // language. A comparison of those bits alone would wrongly call it Swedish.
  EXPECT_EQ(IsSwedish(), locale->Identifier == 1053);
}

TEST_F(LanguageRule, FirstSwitchWinsElseTheThreadLocaleDecides) {
  struct TCase {
    std::vector<Text> Parameters;
    LCID Locale;
    bool Swedish;
  };
  const TCase cases[] = {
      {{}, 1053, true},
      {{}, 2077, false},
      {{}, 1033, false},
      {{}, 1031, false},
      {{u"/SWEDISH"}, 1033, true},
      {{u"/swedish"}, 1031, true},
      {{u"/ENGLISH"}, 1053, false},
      {{u"/english"}, 1053, false},
      {{u"/ENGLISH", u"/SWEDISH"}, 1053, false},
      {{u"/SWEDISH", u"/ENGLISH"}, 1033, true},
      {{u"song.txt", u"/ENGLISH"}, 1053, false},
      {{u"/SWEDISHX"}, 1053, true},
      {{u"/SWEDISHX"}, 1033, false},
      {{u"SWEDISH"}, 2077, false},
      {{u"/ENGLISH "}, 1053, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE("locale " + std::to_string(c.Locale) + ", parameters: " + std::to_string(c.Parameters.size()) +
                 (c.Parameters.empty() ? "" : ", first " + ToUtf8(c.Parameters.front())));
    // Stops the test on failure, since the row would otherwise be judged under the previous row's
    // locale.
    ASSERT_TRUE(SetThreadLocale(c.Locale));
    SetParameters(c.Parameters);
    // Switches leave the identifier alone: /SWEDISH under 1033 still reports 1033 while
    // IsSwedish() is true.
    EXPECT_EQ(LocaleIdentifier(), c.Locale);
    EXPECT_EQ(IsSwedish(), c.Swedish);
  }
}

// A system announcement of changed settings puts the user's default back on
// the thread; from then on the rule follows it.
TEST_F(LanguageRule, ResetTakesTheUsersDefaultAgain) {
  const TUserLocale* locale = UserLocale();
  if (locale == nullptr) GTEST_SKIP() << "LANG is none of sv_SE, sv_FI, en_US, de_DE";
  SetParameters({});
  // Chosen so that the answer must flip at the reset: a 1053 user gets 1033 first, and the others
  // get 1053. With sv_FI, IsSwedish() goes from true to false.
  const LCID other = locale->Identifier == 1053 ? 1033 : 1053;
  ASSERT_TRUE(SetThreadLocale(other));
  EXPECT_EQ(IsSwedish(), other == 1053);
  ResetLocaleIdentifier();
  EXPECT_EQ(LocaleIdentifier(), locale->Identifier);
  EXPECT_EQ(IsSwedish(), locale->Identifier == 1053);
}

#endif  // _WIN32

}  // namespace
}  // namespace velmora
