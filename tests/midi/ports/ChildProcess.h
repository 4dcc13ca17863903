#pragma once
// Child processes for tests that drive real servers and clients. Every wait
// has a limit, so a stuck child fails a test instead of hanging it.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace velmora::test {

using Millis = std::chrono::milliseconds;

// Full path of an executable found in PATH, or empty.
std::string FindProgram(const std::string& name);

struct TCommandResult {
  bool Finished = false;  // false: killed at the time limit
  int ExitStatus = -1;    // -1 unless it exited normally
  std::string Output;     // its stdout; stderr is discarded
};

// Runs argv to its end, killing it after timeout.
TCommandResult RunCommand(const std::vector<std::string>& argv, Millis timeout);

class TChildProcess {
 public:
  TChildProcess() = default;
  ~TChildProcess();
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  // Starts argv with stdin from /dev/null and stderr appended to logFile.
  // stdout goes to a pipe for ReadLine when captured, else to logFile too:
  // a pipe nobody reads would block the child once it is full.
  bool Start(const std::vector<std::string>& argv, const std::string& logFile, bool captureStdout);

  // The next line of stdout without its newline; nullopt at the time limit
  // or at the end of the output.
  std::optional<std::string> ReadLine(Millis timeout);

  bool Running();

  // SIGTERM, then SIGKILL after grace. The exit status, or -1 when it did not
  // exit normally or was never started.
  int Stop(Millis grace);

 private:
  // Reaps the child if it has ended; true when it has.
  bool Reap();

  pid_t pid_ = -1;
  int stdout_ = -1;
  int status_ = -1;
  std::string pending_;
};

}  // namespace velmora::test
