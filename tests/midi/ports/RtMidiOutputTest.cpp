#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "midi/Outputs.h"
#include "midi/ports/RtMidiOutput.h"
#include "midi/ports/RtMidiPortOutput.h"
#include "support/NeedPrograms.h"
#include "toolz/Toolz.h"

namespace velmora::midi {
namespace {

using test::Millis;
using test::RunCommand;
using test::TChildProcess;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::uint32_t kNoteOn60 = 0x7F3C90;
constexpr std::uint32_t kNoteOff60 = 0x7F3C80;
constexpr std::uint32_t kProgram5 = 0x05C0;

// The wire bytes of the three messages above, as the recorder prints them.
const std::vector<std::string> kExpectedLines = {"90 3c 7f", "80 3c 7f", "c0 05"};

// Where an ALSA sequencer is usable, "virtual" publishes there, not on JACK.
bool AlsaSequencerUsable() { return access("/dev/snd/seq", R_OK | W_OK) == 0; }

std::string UniqueServerName() {
  static std::atomic<int> counter{0};
  return "velmora-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

// One JACK test at a time on the machine, whichever server each uses: a
// client's socket is named after the client alone (/dev/shm/jack_lsp_0_0),
// so two "Velmora" or "lsp" clients on two servers tear down each other's,
// and libjack's shared metadata store is not safe to set up concurrently.
// The lock is a file, so other suites can take it too; the server name is
// then fixed, which also lets a new server take over the entry a crashed one
// left in JACK's registry of at most eight servers.
class TJackTestLock {
 public:
  TJackTestLock() = default;
  TJackTestLock(const TJackTestLock&) = delete;
  TJackTestLock& operator=(const TJackTestLock&) = delete;
  ~TJackTestLock() {
    if (fd_ >= 0) close(fd_);
  }

  // Waits up to five minutes for the lock.
  bool Acquire() {
    const std::string path = (std::filesystem::temp_directory_path() / "velmora-jack-tests.lock").string();
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) return false;
    for (int attempt = 0; attempt < 3000; ++attempt) {
      if (flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
      std::this_thread::sleep_for(Millis(100));
    }
    return false;
  }

 private:
  int fd_ = -1;
};

constexpr const char* kServerName = "velmora-test";

// The end of a log, enough to see why a server or client gave up.
std::string Tail(const std::string& text, std::size_t size = 4000) {
  return text.size() <= size ? text : "..." + text.substr(text.size() - size);
}

void SendTheThreeMessages(TMidiOutput& out) {
  out.ShortMsg(kNoteOn60);
  out.ShortMsg(kNoteOff60);
  out.ShortMsg(kProgram5);
}

// ---------------------------------------------------------------------------
// No ALSA sequencer and no JACK server

class PortOutputWithoutServerTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (AlsaSequencerUsable()) GTEST_SKIP() << "an ALSA sequencer is present";
    // libjack's metadata store complains on stderr when two processes set it
    // up at once.
    ASSERT_TRUE(lock_.Acquire()) << "another JACK test held the lock for five minutes";
    setenv("JACK_NO_START_SERVER", "1", 1);
    // A server name nobody runs, even where a default JACK server is up.
    setenv("JACK_DEFAULT_SERVER", UniqueServerName().c_str(), 1);
  }

  TJackTestLock lock_;
};

TEST_P(PortOutputWithoutServerTest, OpenFailsSilentlyAndEverythingElseIsHarmless) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  std::unique_ptr<TMidiOutput> out = CreatePortOutput(ParseOutputChoice(GetParam()));
  out->ShortMsg(kNoteOn60);  // before Open
  const bool opened = out->Open();
  SendTheThreeMessages(*out);
  const bool reopened = out->Open();
  SendTheThreeMessages(*out);
  out->Close();
  out->Close();
  SendTheThreeMessages(*out);
  out.reset();
  const std::string printedOut = ::testing::internal::GetCapturedStdout();
  const std::string printedErr = ::testing::internal::GetCapturedStderr();

  EXPECT_FALSE(opened);
  EXPECT_FALSE(reopened);
  EXPECT_EQ(printedOut, "");
  EXPECT_EQ(printedErr, "");
}

INSTANTIATE_TEST_SUITE_P(Outputs, PortOutputWithoutServerTest,
                         ::testing::Values("virtual", "port:xyz", "port:", "bogus"));

// What the program's output tells the user when its port cannot be had: one
// line per failed open, naming what it looked for; the port itself stays
// silent (above).
TEST(ProgramPortOutputWithoutServerTest, SaysWhatItLookedForAndWhereToSeeWhatThereIs) {
  if (AlsaSequencerUsable()) GTEST_SKIP() << "an ALSA sequencer is present";
  TJackTestLock lock;
  ASSERT_TRUE(lock.Acquire()) << "another JACK test held the lock for five minutes";
  setenv("JACK_NO_START_SERVER", "1", 1);
  setenv("JACK_DEFAULT_SERVER", UniqueServerName().c_str(), 1);
  SetCommandLine({u"velmora", u"/ENGLISH"});
  const std::string hint = "; Velmora plays silently. velmora --list-outputs lists those there are.";
  struct TCase {
    const char* Output;
    std::string Line;
  };
  const TCase cases[] = {
      {"port:No Such Synth",
       "velmora: Output=port:No Such Synth: no MIDI input is named or contains \"No Such Synth\"" + hint},
      {"virtual",
       "velmora: Output=virtual: the MIDI port Velmora could not be made (neither the ALSA sequencer nor a JACK server "
       "answers)" +
           hint},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Output);
    TMidiSettings settings;
    settings.Output = ParseOutputChoice(c.Output);
    std::vector<std::string> told;
    std::unique_ptr<TMidiOutput> out =
        CreateOutput(settings, [&told](const std::string& line) { told.push_back(line); });
    EXPECT_FALSE(out->Open());
    out->Close();
    EXPECT_EQ(told, std::vector<std::string>{c.Line});
  }
}

// ---------------------------------------------------------------------------
// A JACK server of the test's own

class PortOutputWithJackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VELMORA_NEED_PROGRAMS("jackd", "jack_lsp");
    const std::string jackd = test::FindProgram("jackd");
    jackLsp_ = test::FindProgram("jack_lsp");

    ASSERT_TRUE(lock_.Acquire()) << "another JACK test held the lock for five minutes";
    setenv("JACK_NO_START_SERVER", "1", 1);
    setenv("JACK_DEFAULT_SERVER", kServerName, 1);
    std::string dirTemplate = (std::filesystem::temp_directory_path() / "velmora-jack-XXXXXX").string();
    ASSERT_NE(mkdtemp(dirTemplate.data()), nullptr);
    logDir_ = dirTemplate;
    RemoveShmLeftovers();

    // Sync mode: every cycle waits for all clients, so a client starved of
    // CPU delays the cycle instead of losing the messages of its xrun; the
    // dummy driver has no hardware deadline to miss.
    const std::vector<std::string> command{jackd,   "--sync", "--no-realtime", "-n", kServerName, "-d",
                                           "dummy", "-r",     "48000",         "-p", "64"};
    // A server of the same name left by a crashed test may still be on its
    // way out: then ours exits at once, and is started again.
    bool answers = false;
    for (int attempt = 0; attempt < 200 && !answers; ++attempt) {
      if (!server_.Running()) {
        ASSERT_TRUE(server_.Start(command, logDir_ + "/jackd.log", /*captureStdout=*/false));
      }
      answers = RunCommand({jackLsp_}, Millis(2000)).ExitStatus == 0 && server_.Running();
      if (!answers) std::this_thread::sleep_for(Millis(50));
    }
    ASSERT_TRUE(answers) << "jackd did not come up:\n" << Tail(Log("jackd.log"));
  }

  void TearDown() override {
    for (auto& recorder : recorders_) recorder->Stop(Millis(3000));
    recorders_.clear();
    server_.Stop(Millis(5000));
    if (HasFailure()) std::cout << "jackd's log:\n" << Tail(Log("jackd.log")) << "\n";
    RemoveShmLeftovers();
    if (!logDir_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(logDir_, ignored);
    }
  }

  // A killed server leaves its sockets and semaphores behind, under its name.
  void RemoveShmLeftovers() {
    std::error_code error;
    const std::string tag = std::string("_") + kServerName + "_";
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error)) {
      const std::string file = entry.path().filename().string();
      if (file.rfind("jack", 0) == 0 && file.find(tag) != std::string::npos)
        std::filesystem::remove_all(entry.path(), error);
    }
  }

  std::string Log(const std::string& file) const {
    std::ifstream in(logDir_ + "/" + file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // jack_lsp's output, one entry per line; connections are indented.
  std::vector<std::string> JackLsp(const std::vector<std::string>& options = {}) const {
    std::vector<std::string> argv{jackLsp_};
    argv.insert(argv.end(), options.begin(), options.end());
    const test::TCommandResult result = RunCommand(argv, Millis(5000));
    EXPECT_EQ(result.ExitStatus, 0) << "jack_lsp failed";
    std::vector<std::string> lines;
    std::istringstream in(result.Output);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::vector<std::string> Ports() const { return JackLsp(); }

  bool Connected(const std::string& from, const std::string& to) const {
    bool inFrom = false;
    for (const std::string& line : JackLsp({"-c"})) {
      const bool indented = !line.empty() && (line[0] == ' ' || line[0] == '\t');
      if (!indented) {
        inFrom = line == from;
      } else if (inFrom && line.find_first_not_of(" \t") != std::string::npos &&
                 line.substr(line.find_first_not_of(" \t")) == to) {
        return true;
      }
    }
    return false;
  }

  template <typename Condition>
  static bool WaitFor(Condition condition) {
    for (int attempt = 0; attempt < 200; ++attempt) {
      if (condition()) return true;
      std::this_thread::sleep_for(Millis(50));
    }
    return false;
  }

  // A recorder whose input port is "<client>:midi_in", registered once this
  // returns a non-null pointer.
  TChildProcess* StartRecorder(const std::string& client, const std::string& source = {}) {
    std::vector<std::string> argv{VELMORA_JACK_MIDI_RECORDER, "--name", client};
    if (!source.empty()) argv.insert(argv.end(), {"--connect", source, "--timeout", "10"});
    auto recorder = std::make_unique<TChildProcess>();
    if (!recorder->Start(argv, logDir_ + "/" + client + ".log", /*captureStdout=*/true)) {
      ADD_FAILURE() << "cannot start " << VELMORA_JACK_MIDI_RECORDER;
      return nullptr;
    }
    recorders_.push_back(std::move(recorder));
    const std::string port = client + ":midi_in";
    if (!WaitFor([&] { return ::testing::Value(Ports(), Contains(port)); })) {
      ADD_FAILURE() << port << " did not appear:\n" << Tail(Log(client + ".log"));
      return nullptr;
    }
    return recorders_.back().get();
  }

  // The bytes of the next count messages the recorder prints, "90 3c 7f".
  std::vector<std::string> Read(TChildProcess& recorder, std::size_t count, const std::string& client) {
    std::vector<std::string> recorded;
    for (std::size_t i = 0; i < count; ++i) {
      std::optional<std::string> line = recorder.ReadLine(Millis(10000));
      if (!line) {
        ADD_FAILURE() << "message " << i + 1 << " of " << count << " did not arrive:\n" << Tail(Log(client + ".log"));
        break;
      }
      const std::size_t space = line->find(' ');
      unsigned long long usecs = 0;
      std::istringstream head(line->substr(0, space));
      EXPECT_TRUE(space != std::string::npos && space > 0 && (head >> usecs) && head.eof())
          << "not \"<usecs> <hex bytes>\": " << *line;
      recorded.push_back(space == std::string::npos ? *line : line->substr(space + 1));
    }
    return recorded;
  }

  TJackTestLock lock_;
  std::string jackLsp_;
  std::string logDir_;
  TChildProcess server_;
  std::vector<std::unique_ptr<TChildProcess>> recorders_;
};

constexpr const char* kVelmoraPort = "Velmora:Velmora";

TEST_F(PortOutputWithJackTest, VirtualPublishesAPortThatDeliversTheMessagesInOrder) {
  if (AlsaSequencerUsable()) GTEST_SKIP() << "\"virtual\" publishes on the ALSA sequencer here";
  std::unique_ptr<TMidiOutput> out = CreatePortOutput(ParseOutputChoice("virtual"));
  ASSERT_TRUE(out->Open());
  ASSERT_THAT(Ports(), Contains(kVelmoraPort));

  TChildProcess* recorder = StartRecorder("velmora-rec", kVelmoraPort);
  ASSERT_NE(recorder, nullptr);
  ASSERT_TRUE(WaitFor([&] { return Connected(kVelmoraPort, "velmora-rec:midi_in"); })) << Tail(Log("velmora-rec.log"));

  SendTheThreeMessages(*out);
  const std::vector<std::string> recorded = Read(*recorder, 3, "velmora-rec");
  EXPECT_EQ(recorded, kExpectedLines);

  out->Close();
  EXPECT_THAT(Ports(), Not(Contains(kVelmoraPort)));
  out->Close();
  out->ShortMsg(kNoteOn60);
  EXPECT_EQ(recorder->Stop(Millis(5000)), 0) << Tail(Log("velmora-rec.log"));
}

TEST_F(PortOutputWithJackTest, EachNewConnectionToTheVirtualPortGetsTheProgramFirst) {
  if (AlsaSequencerUsable()) GTEST_SKIP() << "\"virtual\" publishes on the ALSA sequencer here";
  std::unique_ptr<TMidiOutput> out = CreatePortOutput(ParseOutputChoice("virtual"));
  ASSERT_TRUE(out->Open());

  // No program sent yet: a connection gets nothing of its own.
  TChildProcess* first = StartRecorder("velmora-rec-a", kVelmoraPort);
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(WaitFor([&] { return Connected(kVelmoraPort, "velmora-rec-a:midi_in"); }));
  out->ShortMsg(kNoteOn60);
  EXPECT_EQ(Read(*first, 1, "velmora-rec-a"), std::vector<std::string>{"90 3c 7f"});

  // A program on channel 1 and one on channel 3, the last of each counts:
  // a synthesizer connected now plays them.
  out->ShortMsg(0x03C0);
  out->ShortMsg(kProgram5);
  out->ShortMsg(0x11C2);
  EXPECT_EQ(Read(*first, 3, "velmora-rec-a"), (std::vector<std::string>{"c0 03", "c0 05", "c2 11"}));
  TChildProcess* second = StartRecorder("velmora-rec-b", kVelmoraPort);
  ASSERT_NE(second, nullptr);
  // Without anything sent the new connection gets the programs; the port
  // has one stream, so the first connection gets them again.
  EXPECT_EQ(Read(*second, 2, "velmora-rec-b"), (std::vector<std::string>{"c0 05", "c2 11"}));
  EXPECT_EQ(Read(*first, 2, "velmora-rec-a"), (std::vector<std::string>{"c0 05", "c2 11"}));
  out->ShortMsg(kNoteOff60);
  EXPECT_EQ(Read(*second, 1, "velmora-rec-b"), std::vector<std::string>{"80 3c 7f"});
  EXPECT_EQ(Read(*first, 1, "velmora-rec-a"), std::vector<std::string>{"80 3c 7f"});

  // Closed and opened again, the port starts with no program.
  out->Close();
  ASSERT_TRUE(out->Open());
  TChildProcess* third = StartRecorder("velmora-rec-c", kVelmoraPort);
  ASSERT_NE(third, nullptr);
  ASSERT_TRUE(WaitFor([&] { return Connected(kVelmoraPort, "velmora-rec-c:midi_in"); }));
  out->ShortMsg(kNoteOn60);
  EXPECT_EQ(Read(*third, 1, "velmora-rec-c"), std::vector<std::string>{"90 3c 7f"});
  out->Close();
}

TEST_F(PortOutputWithJackTest, PortNameConnectsToTheInputOfThatNameElseTheFirstThatContainsIt) {
  // Registered in this order, so "midi_in" matches the first, whose name
  // holds the second's whole name too.
  TChildProcess* first = StartRecorder("x-velmora-rec-b");
  ASSERT_NE(first, nullptr);
  TChildProcess* second = StartRecorder("velmora-rec-b");
  ASSERT_NE(second, nullptr);

  struct TCase {
    const char* Output;
    const char* Client;  // the recorder that must get the messages
    TChildProcess* Recorder;
    const char* Other;
  };
  const TCase cases[] = {
      {"port:midi_in", "x-velmora-rec-b", first, "velmora-rec-b"},
      {"port:rec-b", "x-velmora-rec-b", first, "velmora-rec-b"},
      {"port:velmora-rec-b:midi_in", "velmora-rec-b", second, "x-velmora-rec-b"},
      {"port:x-velmora-rec-b:midi_in", "x-velmora-rec-b", first, "velmora-rec-b"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Output);
    std::unique_ptr<TMidiOutput> out = CreatePortOutput(ParseOutputChoice(c.Output));
    ASSERT_TRUE(out->Open());
    EXPECT_TRUE(Connected(kVelmoraPort, std::string(c.Client) + ":midi_in"));
    EXPECT_FALSE(Connected(kVelmoraPort, std::string(c.Other) + ":midi_in"));

    SendTheThreeMessages(*out);
    const std::vector<std::string> recorded = Read(*c.Recorder, 3, c.Client);
    EXPECT_EQ(recorded, kExpectedLines);
    out->Close();
  }
}

// What --list-outputs shows of JACK: its MIDI inputs by full name, in the
// order "port:NAME" tries them; no audio port, no output.
TEST_F(PortOutputWithJackTest, ListsTheJackMidiInputs) {
  ASSERT_NE(StartRecorder("velmora-rec-a"), nullptr);
  ASSERT_NE(StartRecorder("velmora-rec-b"), nullptr);
  // Velmora's own published port is an output, not one to play into.
  std::unique_ptr<TMidiOutput> published = CreatePortOutput(ParseOutputChoice("virtual"));
  if (!AlsaSequencerUsable()) {
    ASSERT_TRUE(published->Open());
  }
  std::vector<std::string> jack;
  for (const TPortInput& input : ListRtMidiInputs())
    if (input.System == TPortInput::TSystem::kJack) jack.push_back(input.Name);
  EXPECT_EQ(jack, (std::vector<std::string>{"velmora-rec-a:midi_in", "velmora-rec-b:midi_in"}));
  // The listing leaves no client behind.
  published->Close();
  for (const std::string& port : Ports()) EXPECT_THAT(port, Not(HasSubstr("Velmora")));
}

TEST_F(PortOutputWithJackTest, PortNameMatchingNoMidiInputFailsSilently) {
  ASSERT_NE(StartRecorder("velmora-rec"), nullptr);
  // system:playback_1 is an audio input, not a MIDI one.
  for (const char* output : {"port:no-such-port", "port:system:playback_1"}) {
    SCOPED_TRACE(output);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    std::unique_ptr<TMidiOutput> out = CreatePortOutput(ParseOutputChoice(output));
    const bool opened = out->Open();
    SendTheThreeMessages(*out);
    out->Close();
    out.reset();
    const std::string printedOut = ::testing::internal::GetCapturedStdout();
    const std::string printedErr = ::testing::internal::GetCapturedStderr();

    EXPECT_FALSE(opened);
    EXPECT_EQ(printedOut, "");
    EXPECT_EQ(printedErr, "");
    // No client is left behind.
    for (const std::string& port : Ports()) EXPECT_THAT(port, Not(HasSubstr("Velmora")));
  }
}

}  // namespace
}  // namespace velmora::midi
