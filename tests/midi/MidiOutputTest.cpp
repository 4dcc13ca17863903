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

#ifdef _WIN32
#include "midi/winmm/WinMMOutput.h"
#else
#include "midi/ports/RtMidiPortOutput.h"
#include "midi/synth/FluidSynthOutput.h"
#endif

namespace velmora::midi {
namespace {

// The synthesizer of the platform: the MIDI mapper on Windows, the embedded
// FluidSynth elsewhere. External ports come through RtMidi, which the
// Windows build has not: a port choice runs silently there.
#ifdef _WIN32
using TPlatformSynth = TWinMMOutput;
#else
using TPlatformSynth = TFluidSynthOutput;
#endif

enum class TKind { Synth, Port, Silent };

struct TCreateCase {
  const char* Name;
  const char* Output;
  TKind Kind;
  // Port: the virtual port, or the name of the port to connect to.
  bool Virtual = false;
  const char* PortName = "";
};

void PrintTo(const TCreateCase& row, std::ostream* out) { *out << row.Name; }

class CreateOutputChoice : public testing::TestWithParam<TCreateCase> {};

TEST_P(CreateOutputChoice, GivesTheBackendAskedFor) {
  const auto output = CreateOutput({GetParam().Output, ""});
  ASSERT_NE(output, nullptr);
  const auto silent = CreateOutput({"none", ""});
  const bool isSynth = dynamic_cast<TPlatformSynth*>(output.get()) != nullptr;
  const bool isSilent = typeid(*output) == typeid(*silent);

  switch (GetParam().Kind) {
    case TKind::Synth:
      EXPECT_TRUE(isSynth);
      break;
    case TKind::Port: {
#ifdef _WIN32
      EXPECT_TRUE(isSilent);
#else
      const auto* port = dynamic_cast<const TRtMidiOutput*>(output.get());
      ASSERT_NE(port, nullptr) << "not the port backend";
      EXPECT_EQ(port->Virtual(), GetParam().Virtual);
      EXPECT_EQ(port->PortName(), GetParam().PortName);
#endif
      break;
    }
    case TKind::Silent:
      EXPECT_TRUE(isSilent);
      EXPECT_FALSE(output->Open());
      output->ShortMsg(0x007F3C90u);
      output->Close();
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, CreateOutputChoice,
    testing::Values(TCreateCase{"Synth", "synth", TKind::Synth},
                    TCreateCase{"SynthInCapitals", "SYNTH", TKind::Synth},
                    TCreateCase{"Empty", "", TKind::Synth},
                    TCreateCase{"None", "none", TKind::Silent},
                    TCreateCase{"NoneMixedCase", "NoNe", TKind::Silent},
                    TCreateCase{"Unknown", "mapper", TKind::Silent},
                    TCreateCase{"SynthWithSuffix", "synthesizer", TKind::Silent},
                    TCreateCase{"Virtual", "virtual", TKind::Port, true},
                    TCreateCase{"VirtualInCapitals", "Virtual", TKind::Port, true},
                    TCreateCase{"Port", "port:Synth A", TKind::Port, false, "Synth A"},
                    // The port's name as written, whatever the prefix's case.
                    TCreateCase{"PortInCapitals", "PORT:Synth A", TKind::Port, false, "Synth A"},
                    TCreateCase{"PortWithEmptyName", "port:", TKind::Port, false, ""}),
    [](const testing::TestParamInfo<TCreateCase>& row) { return row.param.Name; });

#ifndef _WIN32
TEST(CreateOutput, HandsTheSoundFontToTheSynth) {
  const auto output = CreateOutput({"synth", "/nonexistent/velmora-test.sf2"});
  auto* synth = dynamic_cast<TFluidSynthOutput*>(output.get());
  ASSERT_NE(synth, nullptr);
  ASSERT_TRUE(synth->Open());
  EXPECT_FALSE(synth->WaitUntilLoaded());
}
#endif

struct TConfigCase {
  const char* Name;
  std::optional<std::string> Content;  // no file when empty
  std::string Output;
  std::string SoundFont;
  int LatencyMs = 0;
};

void PrintTo(const TConfigCase& row, std::ostream* out) { *out << row.Name; }

class ReadOutputConfigFile : public testing::TestWithParam<TConfigCase> {
 protected:
  void SetUp() override {
    Folder = std::filesystem::temp_directory_path() /
             ("velmora-midi-" + std::string(GetParam().Name) + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(Folder);
    File = (Folder / "velmora.INI").string();
    if (GetParam().Content) {
      std::ofstream(File, std::ios::binary) << *GetParam().Content;
    }
  }
  void TearDown() override { std::filesystem::remove_all(Folder); }

  std::string Content() const {
    std::ifstream in(File, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::filesystem::path Folder;
  std::string File;
};

TEST_P(ReadOutputConfigFile, ReadsTheMidiSectionOnly) {
  const TOutputConfig config = ReadOutputConfig(File);
  EXPECT_EQ(config.Output, GetParam().Output);
  EXPECT_EQ(config.SoundFont, GetParam().SoundFont);
  EXPECT_EQ(config.LatencyMs, GetParam().LatencyMs);
  if (GetParam().Content) {
    EXPECT_EQ(Content(), *GetParam().Content) << "the settings file was changed";
  } else {
    EXPECT_FALSE(std::filesystem::exists(File)) << "a settings file was created";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReadOutputConfigFile,
    testing::Values(
        TConfigCase{"NoFile", std::nullopt, "synth", ""},
        TConfigCase{"NoMidiSection", "[Main]\nOctave=4\nOutput=none\nSoundFont=/x.sf2\n", "synth",
                    ""},
        TConfigCase{"Synth", "[MIDI]\nOutput=synth\n", "synth", ""},
        TConfigCase{"None", "[Main]\nOctave=4\n[MIDI]\nOutput=none\n", "none", ""},
        TConfigCase{"PortWithOtherLetterCase", "[midi]\r\nOUTPUT = port:Synth A\r\n",
                    "port:Synth A", ""},
        TConfigCase{"SoundFont", "[MIDI]\nsoundfont =  /opt/fonts/Big GM.sf2  \n", "synth",
                    "/opt/fonts/Big GM.sf2"},
        TConfigCase{"EmptyValuesKeepDefaults", "[MIDI]\nOutput=\nSoundFont=\n", "synth", ""},
        TConfigCase{"Both", "[MIDI]\nSoundFont=/a.sf2\nOutput=virtual\n[Main]\nOctave=2\n",
                    "virtual", "/a.sf2"},
        TConfigCase{"Latency", "[MIDI]\nlatency = 25\n", "synth", "", 25},
        // Anything but a positive number lets the buffer adapt.
        TConfigCase{"LatencyZero", "[MIDI]\nLatency=0\n", "synth", "", 0},
        TConfigCase{"LatencyNegative", "[MIDI]\nLatency=-20\n", "synth", "", 0},
        TConfigCase{"LatencyWithUnit", "[MIDI]\nLatency=20ms\n", "synth", "", 0},
        TConfigCase{"LatencyInAnotherSection", "[Main]\nLatency=20\n", "synth", "", 0}),
    [](const testing::TestParamInfo<TConfigCase>& row) { return row.param.Name; });

}  // namespace
}  // namespace velmora::midi
