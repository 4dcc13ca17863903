/*
 * Checks the way from the text of a settings file to a working MIDI output. The Output text is
 * parsed into a kind and a port name, a port name is matched against the inputs present, and the
 * factory turns the settings into a backend, which differs by platform. The backend is recognised
 * by its dynamic type, since the factory returns only the common interface. Further tests cover
 * the wrapper that reports a failed open, and the reading of the [MIDI] section, which must leave
 * the disk as it was.
 */
#include "midi/MidiOutput.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <typeinfo>

#include <unistd.h>

#include "midi/Outputs.h"
#include "support/RecordingOutput.h"
#include "toolz/Toolz.h"
#ifdef _WIN32
#include <windows.h>
#include <mmsystem.h>

#include "midi/winmm/WinMMOutput.h"
#else
#include "midi/synth/FluidSynthOutput.h"
#endif

namespace velmora::midi {
namespace {

// Only Output is set; the other settings keep their defaults.
TMidiSettings SettingsFor(const char* output) {
  TMidiSettings settings;
  settings.Output = ParseOutputChoice(output);
  return settings;
}

// One rule for the Output value on every platform: a keyword or the port
// prefix in any letter case, the port name as written; anything else is the
// default.
struct TParseCase {
  const char* Name;
  const char* Output;
  TOutputChoice::TKind Kind;
  // Expected to be empty for the kinds other than a port, and for "port:" with nothing after it.
  const char* PortName;
};

void PrintTo(const TParseCase& row, std::ostream* out) { *out << row.Name; }

class ParseOutputChoiceValue : public testing::TestWithParam<TParseCase> {};

TEST_P(ParseOutputChoiceValue, GivesTheKindAndThePortName) {
  const TOutputChoice choice = ParseOutputChoice(GetParam().Output);
  EXPECT_EQ(choice.Kind, GetParam().Kind);
  EXPECT_EQ(choice.PortName, GetParam().PortName);
}

using enum TOutputChoice::TKind;
// Only the first colon ends the prefix, so "port:a:b" names the port "a:b". The colon is also what
// makes it a port: "port:" is one with an empty name, while "port" alone falls back to the
// synthesizer. Keywords must match as a whole.
INSTANTIATE_TEST_SUITE_P(Values, ParseOutputChoiceValue,
                         testing::Values(TParseCase{"Synth", "synth", kSynth, ""},
                                         TParseCase{"SynthInCapitals", "SYNTH", kSynth, ""},
                                         TParseCase{"Empty", "", kSynth, ""}, TParseCase{"None", "none", kNone, ""},
                                         TParseCase{"NoneMixedCase", "NoNe", kNone, ""},
                                         TParseCase{"Virtual", "Virtual", kVirtual, ""},
                                         TParseCase{"Port", "port:Synth A", kPort, "Synth A"},
                                         TParseCase{"PortPrefixInCapitals", "PORT:Synth A", kPort, "Synth A"},
                                         TParseCase{"PortNameKeepsItsColons", "port:a:b", kPort, "a:b"},
                                         TParseCase{"PortWithoutName", "port:", kPort, ""},
                                         // A typo or a value of another version plays as the default.
                                         TParseCase{"Unknown", "mapper", kSynth, ""},
                                         TParseCase{"SynthWithSuffix", "synthesizer", kSynth, ""},
                                         TParseCase{"PortWithoutColon", "port", kSynth, ""}),
                         [](const testing::TestParamInfo<TParseCase>& row) { return row.param.Name; });

// "port:NAME" among the inputs in the order they are tried: the one named
// NAME, else the first that contains it.
TEST(ChoosePortTest, TheInputOfThatNameElseTheFirstThatContainsIt) {
  // The first entry contains "synth:midi_in" but is not equal to it, and the last repeats the
  // second. Wanting "synth:midi_in" must therefore give 1: an equal name beats an earlier partial
  // match, and the first of two equal names wins.
  const std::vector<std::string> inputs = {"fluidsynth:midi_in", "synth:midi_in", "Synth", "synth:midi_in"};
  struct TCase {
    const char* Wanted;
    // An index into the inputs, or nothing when no name matches.
    std::optional<std::size_t> Chosen;
  };
  // "synth" equals no entry, so the first that contains it is taken, at 0. The empty name is
  // contained in every entry and also gives 0. Letter case counts, so "SYNTH" finds nothing.
  for (const TCase& c :
       {TCase{"synth:midi_in", 1}, TCase{"midi_in", 0}, TCase{"Synth", 2}, TCase{"synth", 0},
        TCase{"fluidsynth:midi_in", 0}, TCase{"", 0}, TCase{"SYNTH", std::nullopt}, TCase{"drums", std::nullopt}}) {
    EXPECT_EQ(ChoosePort(inputs, c.Wanted), c.Chosen) << c.Wanted;
  }
  // The empty name matches any input, but with no inputs there is still nothing to choose.
  EXPECT_EQ(ChoosePort({}, ""), std::nullopt);
}

// A port's output that cannot be opened tells the user once per failed
// Open, and passes everything else on.
TEST(ToldOutputTest, TellsOnlyWhenItCannotBeOpened) {
  for (const bool fails : {true, false}) {
    // The wrapper takes ownership below; this plain pointer stays usable for the checks because
    // the wrapper lives to the end of the loop body.
    auto* inner = new TRecordingOutput;
    inner->FailOpen = fails;
    std::vector<std::string> told;
    // The callback holds a reference to the list, which is declared before the wrapper and so
    // outlives it.
    TToldOutput output(std::unique_ptr<TMidiOutput>(inner), "no such port",
                       [&told](const std::string& line) { told.push_back(line); });
    output.Prepare();
    EXPECT_EQ(output.Open(), !fails);
    // Sent after a failed Open as well, to show that the wrapper still forwards messages and the
    // close then.
    output.ShortMsg(0x007F3C90u);
    output.Close();
    // Comparing the whole list also catches a second line, or one told by a call other than Open.
    EXPECT_EQ(told, fails ? std::vector<std::string>{"no such port"} : std::vector<std::string>{});
    EXPECT_EQ(inner->PrepareCount, 1);
    EXPECT_EQ(inner->Messages, std::vector<std::uint32_t>{0x007F3C90u});
    EXPECT_EQ(inner->CloseCount, 1);
  }
}

#ifdef _WIN32
// Wine has no MIDI output device here: "port:NAME" matches nothing and says
// so, naming what it looked for; "virtual" is the mapper and says nothing.
TEST(CreateOutputTest, APortThatIsNotThereIsNamed) {
  if (midiOutGetNumDevs() != 0) GTEST_SKIP() << "this machine has a MIDI device";
  // The message is compared word for word in English, so the command line is set before anything
  // is told.
  SetCommandLine({u"velmora.exe", u"/ENGLISH"});
  std::vector<std::string> told;
  const auto tell = [&told](const std::string& line) { told.push_back(line); };
  EXPECT_FALSE(CreateOutput(SettingsFor("port:No Such Synth"), tell)->Open());
  EXPECT_EQ(told, std::vector<std::string>{"velmora: Output=port:No Such Synth: no MIDI output device is named or "
                                           "contains \"No Such Synth\"; Velmora plays silently. velmora "
                                           "--list-outputs lists those there are."});
  // Emptied so that the last check sees only what "virtual" says.
  told.clear();
  // The result is left unchecked, as only the absence of a message matters here.
  CreateOutput(SettingsFor("virtual"), tell)->Open();
  EXPECT_TRUE(told.empty());
}
#endif

// Which backend each choice gets: the synthesizer of the platform (the MIDI
// mapper on Windows, the embedded FluidSynth elsewhere), an external port
// (a MIDI output device on Windows, RtMidi elsewhere), or silence. Windows
// cannot publish a port of its own: "virtual" is the default there.
enum class TKind { kSynth, kPort, kVirtual, kSilent };

struct TCreateCase {
  const char* Name;
  const char* Output;
  // The enum of this test, not TOutputChoice::TKind: it says which backend to expect, so "virtual"
  // can mean different things by platform.
  TKind Kind;
  const char* PortName;
};

void PrintTo(const TCreateCase& row, std::ostream* out) { *out << row.Name; }

class CreateOutputChoice : public testing::TestWithParam<TCreateCase> {};

TEST_P(CreateOutputChoice, GivesTheBackendAskedFor) {
  const auto output = CreateOutput(SettingsFor(GetParam().Output));
  ASSERT_NE(output, nullptr);
  // The silent backend's class is not named here, so one made with "none" serves as the sample to
  // compare types with. Dereferencing inside typeid gives the type of the object itself, not of
  // the interface.
  const auto silent = CreateOutput(SettingsFor("none"));
  const bool isSilent = typeid(*output) == typeid(*silent);
#ifdef _WIN32
  // A port says so when it cannot be opened: its output is inside.
  auto* told = dynamic_cast<TToldOutput*>(output.get());
  // The cast above gives null for an output without the wrapper, and then the output itself is
  // examined.
  const auto* winmm = dynamic_cast<TWinMMOutput*>(told ? &told->Output() : output.get());
  // The mapper is a WinMM output without a port name and without the wrapper; a named port has
  // both.
  const bool isSynth = told == nullptr && winmm != nullptr && !winmm->PortName();
#else
  const bool isSynth = dynamic_cast<TFluidSynthOutput*>(output.get()) != nullptr;
#endif

  switch (GetParam().Kind) {
    case TKind::kSynth: EXPECT_TRUE(isSynth); break;
    case TKind::kPort:
#ifdef _WIN32
      // An assertion, because the next line dereferences the pointer.
      ASSERT_NE(winmm, nullptr);
      EXPECT_EQ(winmm->PortName(), std::optional<std::string>(GetParam().PortName));
#else
      // Elsewhere a port is recognised by exclusion: neither the synthesizer nor silence.
      EXPECT_FALSE(isSynth);
      EXPECT_FALSE(isSilent);
#endif
      break;
    case TKind::kVirtual:
#ifdef _WIN32
      EXPECT_TRUE(isSynth);
#else
      EXPECT_FALSE(isSynth);
      EXPECT_FALSE(isSilent);
#endif
      break;
    case TKind::kSilent:
      EXPECT_TRUE(isSilent);
      // Silence reports that it did not open, yet must accept messages and a close afterwards.
      EXPECT_FALSE(output->Open());
      output->ShortMsg(0x007F3C90u);
      output->Close();
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, CreateOutputChoice,
                         testing::Values(TCreateCase{"Synth", "synth", TKind::kSynth, ""},
                                         TCreateCase{"Empty", "", TKind::kSynth, ""},
                                         TCreateCase{"Unknown", "mapper", TKind::kSynth, ""},
                                         TCreateCase{"None", "NoNe", TKind::kSilent, ""},
                                         TCreateCase{"Virtual", "virtual", TKind::kVirtual, ""},
                                         TCreateCase{"Port", "PORT:Synth A", TKind::kPort, "Synth A"}),
                         [](const testing::TestParamInfo<TCreateCase>& row) { return row.param.Name; });

#ifndef _WIN32
TEST(CreateOutput, HandsTheSoundFontToTheSynth) {
  TMidiSettings settings;
  // A path with no file behind it, so that loading has to fail if the setting reaches the
  // synthesizer.
  settings.SoundFont = "/nonexistent/velmora-test.sf2";
  const auto output = CreateOutput(settings);
  auto* synth = dynamic_cast<TFluidSynthOutput*>(output.get());
  ASSERT_NE(synth, nullptr);
  // Open succeeds even though the font is missing; the failure shows only when the load is waited
  // for.
  ASSERT_TRUE(synth->Open());
  EXPECT_FALSE(synth->WaitUntilLoaded());
}
#endif

struct TConfigCase {
  const char* Name;
  std::optional<std::string> Content;  // no file when empty
  // Text in the form the settings file uses; the test parses it to get the expected kind and port
  // name.
  std::string Output;
  std::string SoundFont;
  // These defaults are the values expected when the file gives no usable one. The cases fill the
  // fields by position, so a new field belongs at the end, or every row has to change.
  int LatencyMs = 0;
  int Channel = 1;
  int Velocity = 127;
  bool ReleaseOnFocusLoss = false;
};

void PrintTo(const TConfigCase& row, std::ostream* out) { *out << row.Name; }

class ReadMidiSettingsFile : public testing::TestWithParam<TConfigCase> {
 protected:
  void SetUp() override {
    // The case name and process id give each case a folder of its own, even when test processes
    // run side by side.
    folder_ = std::filesystem::temp_directory_path() /
              ("velmora-midi-" + std::string(GetParam().Name) + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    file_ = (folder_ / "velmora.INI").string();
    if (GetParam().Content) {
      // Binary mode keeps "\r\n" and "\n" as written, which the later comparison of contents
      // relies on. The temporary stream closes at the end of the statement, before the settings
      // are read.
      std::ofstream(file_, std::ios::binary) << *GetParam().Content;
    }
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string Content() const {
    std::ifstream in(file_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::filesystem::path folder_;
  std::string file_;
};

TEST_P(ReadMidiSettingsFile, ReadsTheMidiSectionOnly) {
  const TMidiSettings settings = ReadMidiSettings(file_);
  const TOutputChoice output = ParseOutputChoice(GetParam().Output);
  EXPECT_EQ(settings.Output.Kind, output.Kind);
  EXPECT_EQ(settings.Output.PortName, output.PortName);
  EXPECT_EQ(settings.SoundFont, GetParam().SoundFont);
  EXPECT_EQ(settings.LatencyMs, GetParam().LatencyMs);
  EXPECT_EQ(settings.Channel, GetParam().Channel);
  EXPECT_EQ(settings.Velocity, GetParam().Velocity);
  EXPECT_EQ(settings.ReleaseOnFocusLoss, GetParam().ReleaseOnFocusLoss);
  // Reading must have no side effects: an existing file keeps its exact bytes, and a missing one
  // is not created.
  if (GetParam().Content) {
    EXPECT_EQ(Content(), *GetParam().Content) << "the settings file was changed";
  } else {
    EXPECT_FALSE(std::filesystem::exists(file_)) << "a settings file was created";
  }
}

// Section and key names match in any letter case, and blanks around a value are dropped while
// those inside stay, as in "Big GM.sf2". A number must be valid as a whole: "20ms" gives 0, not
// 20. Hexadecimal counts, so 0x0C is channel 12. Out of range values are not clamped but replaced
// by the default: channel 17 becomes 1, not 16. Only 1 turns ReleaseOnFocusLoss on; 2 and "yes"
// leave it off.
INSTANTIATE_TEST_SUITE_P(
    Files, ReadMidiSettingsFile,
    testing::Values(
        TConfigCase{"NoFile", std::nullopt, "synth", ""},
        TConfigCase{"NoMidiSection", "[Main]\nOctave=4\nOutput=none\nSoundFont=/x.sf2\n", "synth", ""},
        TConfigCase{"Synth", "[MIDI]\nOutput=synth\n", "synth", ""},
        TConfigCase{"None", "[Main]\nOctave=4\n[MIDI]\nOutput=none\n", "none", ""},
        TConfigCase{"PortWithOtherLetterCase", "[midi]\r\nOUTPUT = port:Synth A\r\n", "port:Synth A", ""},
        TConfigCase{"SoundFont", "[MIDI]\nsoundfont =  /opt/fonts/Big GM.sf2  \n", "synth", "/opt/fonts/Big GM.sf2"},
        TConfigCase{"EmptyValuesKeepDefaults", "[MIDI]\nOutput=\nSoundFont=\n", "synth", ""},
        TConfigCase{"Both", "[MIDI]\nSoundFont=/a.sf2\nOutput=virtual\n[Main]\nOctave=2\n", "virtual", "/a.sf2"},
        TConfigCase{"Latency", "[MIDI]\nlatency = 25\n", "synth", "", 25},
        // Anything but a positive number lets the buffer adapt.
        TConfigCase{"LatencyZero", "[MIDI]\nLatency=0\n", "synth", "", 0},
        TConfigCase{"LatencyNegative", "[MIDI]\nLatency=-20\n", "synth", "", 0},
        TConfigCase{"LatencyWithUnit", "[MIDI]\nLatency=20ms\n", "synth", "", 0},
        TConfigCase{"LatencyInAnotherSection", "[Main]\nLatency=20\n", "synth", "", 0},
        TConfigCase{"ChannelAndVelocity", "[MIDI]\nchannel = 10\nVelocity=64\n", "synth", "", 0, 10, 64},
        TConfigCase{"TheirHighestValues", "[MIDI]\nChannel=16\nVelocity=127\n", "synth", "", 0, 16, 127},
        TConfigCase{"TheirLowestValues", "[MIDI]\nChannel=1\nVelocity=1\n", "synth", "", 0, 1, 1},
        TConfigCase{"ChannelAsHexadecimal", "[MIDI]\nChannel=0x0C\n", "synth", "", 0, 12},
        // Values outside their range, or no number, are ignored.
        TConfigCase{"ChannelAndVelocityZero", "[MIDI]\nChannel=0\nVelocity=0\n", "synth", "", 0, 1, 127},
        TConfigCase{"ChannelAndVelocityTooHigh", "[MIDI]\nChannel=17\nVelocity=128\n", "synth", "", 0, 1, 127},
        TConfigCase{"ChannelAndVelocityNoNumbers", "[MIDI]\nChannel=ten\nVelocity=\n", "synth", "", 0, 1, 127},
        TConfigCase{"ReleaseOnFocusLoss", "[MIDI]\nReleaseOnFocusLoss=1\n", "synth", "", 0, 1, 127, true},
        TConfigCase{"ReleaseOnFocusLossOff", "[MIDI]\nReleaseOnFocusLoss=0\n", "synth", "", 0, 1, 127, false},
        TConfigCase{"ReleaseOnFocusLossOtherValue", "[MIDI]\nReleaseOnFocusLoss=yes\n", "synth", "", 0, 1, 127, false},
        TConfigCase{"ReleaseOnFocusLossTwo", "[MIDI]\nReleaseOnFocusLoss=2\n", "synth", "", 0, 1, 127, false},
        TConfigCase{"ChannelInAnotherSection", "[Main]\nChannel=5\n", "synth", "", 0, 1}),
    [](const testing::TestParamInfo<TConfigCase>& row) { return row.param.Name; });

}  // namespace
}  // namespace velmora::midi
