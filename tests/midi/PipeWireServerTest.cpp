/*
 * Checks three helpers that need no running PipeWire: the latency text for a buffer length, the
 * socket path chosen from environment variables, and the probe that tells whether a daemon answers
 * at a path. The first two are tables whose rows each go through one parameterized test body. The
 * probe is tried on real Unix sockets, which a fixture creates in a fresh temporary folder for
 * each test and removes afterwards.
 */
#include "midi/synth/sinks/PipeWireServer.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>

namespace velmora::midi {
namespace {

using std::chrono::microseconds;

struct TLatencyCase {
  // Also becomes the suffix of the test's name, so GoogleTest needs it unique in the table and
  // made of letters, digits and underscores.
  const char* Name;
  microseconds Buffer;
  int Rate;
  const char* Expect;
};

void PrintTo(const TLatencyCase& row, std::ostream* out) { *out << row.Name; }

class NodeLatencyTest : public testing::TestWithParam<TLatencyCase> {};

TEST_P(NodeLatencyTest, IsTheBufferInFramesAtTheRate) {
  EXPECT_EQ(NodeLatency(GetParam().Buffer, GetParam().Rate), GetParam().Expect);
}

INSTANTIATE_TEST_SUITE_P(Buffers, NodeLatencyTest,
                         testing::Values(TLatencyCase{"Floor", microseconds(5000), 48000, "240/48000"},
                                         TLatencyCase{"Doubled", microseconds(10000), 48000, "480/48000"},
                                         TLatencyCase{"Ceiling", microseconds(60000), 48000, "2880/48000"},
                                         TLatencyCase{"ShrunkAQuarter", microseconds(7500), 48000, "360/48000"},
                                         TLatencyCase{"OtherRate", microseconds(5000), 44100, "221/44100"},
                                         TLatencyCase{"RoundsToNearestFrame", microseconds(1010), 1000, "1/1000"},
                                         TLatencyCase{"NeverZero", microseconds(1), 48000, "1/48000"}),
                         [](const auto& row) { return std::string(row.param.Name); });

struct TPathCase {
  const char* Name;
  // A variable missing here counts as unset, while one mapped to "" is set but empty; the rows
  // tell the two apart.
  std::map<std::string, std::string> Environment;
  const char* Expect;
};

void PrintTo(const TPathCase& row, std::ostream* out) { *out << row.Name; }

class PipeWireSocketPathTest : public testing::TestWithParam<TPathCase> {};

TEST_P(PipeWireSocketPathTest, FollowsLibpipewire) {
  const auto& environment = GetParam().Environment;
  // Answers null for an unset variable, as getenv does. The pointer stays valid during the call
  // because it points into the parameter's own map, not a copy.
  const auto lookUp = [&environment](const char* name) -> const char* {
    const auto found = environment.find(name);
    return found == environment.end() ? nullptr : found->second.c_str();
  };
  EXPECT_EQ(PipeWireSocketPath(lookUp), GetParam().Expect);
}

INSTANTIATE_TEST_SUITE_P(
    Environments, PipeWireSocketPathTest,
    testing::Values(
        TPathCase{"DefaultInXdgRuntimeDir", {{"XDG_RUNTIME_DIR", "/run/user/1000"}}, "/run/user/1000/pipewire-0"},
        TPathCase{"PipeWireRuntimeDirFirst",
                  {{"XDG_RUNTIME_DIR", "/run/user/1000"}, {"PIPEWIRE_RUNTIME_DIR", "/tmp/pw"}},
                  "/tmp/pw/pipewire-0"},
        TPathCase{"EmptyRuntimeDirSkipped",
                  {{"XDG_RUNTIME_DIR", "/run/user/1000"}, {"PIPEWIRE_RUNTIME_DIR", ""}},
                  "/run/user/1000/pipewire-0"},
        TPathCase{"RemoteName",
                  {{"XDG_RUNTIME_DIR", "/run/user/1000"}, {"PIPEWIRE_REMOTE", "pipewire-1"}},
                  "/run/user/1000/pipewire-1"},
        TPathCase{"RemoteAbsolutePath",
                  {{"XDG_RUNTIME_DIR", "/run/user/1000"}, {"PIPEWIRE_REMOTE", "/srv/pw/socket"}},
                  "/srv/pw/socket"},
        TPathCase{"NoFolder", {}, ""}),
    [](const auto& row) { return std::string(row.param.Name); });

// A socket in a folder of its own, listening or left over.
class PipeWireAnswersTest : public testing::Test {
 protected:
  void SetUp() override {
    // An array rather than a literal pointer, because mkdtemp writes the chosen name over the six
    // X characters in place.
    char pattern[] = "/tmp/velmora-pw-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    path_ = folder_ + "/pipewire-0";
  }
  void TearDown() override {
    // Still -1 when a test never called Bind. Closing does not delete the socket's file; that goes
    // with the folder.
    if (fd_ >= 0) close(fd_);
    std::filesystem::remove_all(folder_);
  }
  // Binds the socket; listens when asked to.
  void Bind(bool listen) {
    fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd_, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path is 33 characters long, well inside the 108 bytes that sun_path has on Linux.
    std::strcpy(address.sun_path, path_.c_str());
    ASSERT_EQ(bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    if (listen) {
      ASSERT_EQ(::listen(fd_, 4), 0);
    }
  }

  std::string folder_;
  std::string path_;
  int fd_ = -1;
};

TEST_F(PipeWireAnswersTest, ListeningDaemonAnswers) {
  Bind(true);
  EXPECT_TRUE(PipeWireAnswers(path_));
}

TEST_F(PipeWireAnswersTest, SocketLeftByAGoneDaemonDoesNot) {
  // Bound but not listening, the socket has a file yet refuses connections, just as a file does
  // whose process has ended.
  Bind(false);
  ASSERT_TRUE(std::filesystem::exists(path_));
  EXPECT_FALSE(PipeWireAnswers(path_));
}

TEST_F(PipeWireAnswersTest, NoSocketOrNoPathDoesNot) {
  EXPECT_FALSE(PipeWireAnswers(path_));
  EXPECT_FALSE(PipeWireAnswers(""));
  // 200 characters do not fit in sun_path, so no socket address can be formed from this path.
  EXPECT_FALSE(PipeWireAnswers(std::string(200, 'x')));
}

}  // namespace
}  // namespace velmora::midi
