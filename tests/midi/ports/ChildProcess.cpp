/*
 * Starts child processes with fork and execv and limits the waiting by a steady-clock deadline.
 * One function runs a command to its end and collects its output; the class keeps a child running,
 * hands out its stdout line by line and stops it. Both go through the same spawn and wait helpers.
 * In the class, a positive pid means a child not yet reaped, and whichever call reaps it saves the
 * exit status and clears the pid.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace velmora::test {
namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as no limit at all. Parts of a millisecond
// are dropped: 0.4 ms left gives 0, and poll then only checks.
int MillisLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Starts argv; stderr goes to errPath (opened for appending), stdout to a
// new pipe whose reading end is returned in *readEnd, or to errPath as well
// when readEnd is null. The child gets SIGTERM when the test dies, so a
// crashed test leaves no server running.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& errPath, int* readEnd) {
  int fds[2] = {-1, -1};
  // Close-on-exec, so that no other child keeps the pipe open.
  if (readEnd != nullptr && pipe2(fds, O_CLOEXEC) != 0) return -1;

  // Everything the child needs is made before fork: it must not allocate.
  std::vector<char*> args;
  // The pointers borrow from argv, and execv does no PATH search, so argv[0] must be a path, such
  // as FindProgram returns.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t parent = getpid();

  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, no signal would ever come; a changed parent pid
    // reveals that.
    if (getppid() != parent) _exit(127);
    const int in = open("/dev/null", O_RDONLY);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    const int out = fds[1] >= 0 ? fds[1] : err;
    // dup2 leaves close-on-exec off on the copy, so stdout survives execv though the pipe's own
    // descriptors do not.
    if (in < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
    execv(args[0], args.data());
    // _exit skips the exit handlers and stdio buffers copied from the parent. The caller sees a
    // failed execv as exit status 127, not as a failed Spawn.
    _exit(127);
  }
  if (readEnd == nullptr) return pid;
  // While the parent held this end, reading would never reach the end of output.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return -1;
  }
  *readEnd = fds[0];
  return pid;
}

// Waits for pid to end, up to the deadline; its wait status, or nullopt.
std::optional<int> WaitUntil(pid_t pid, Clock::time_point deadline) {
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0 && errno != EINTR) return -1;
    // Checked after waitpid, so even an expired deadline gets one look at the child.
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(Millis(5));
  }
}

int ExitStatusOf(int waitStatus) { return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1; }

}  // namespace

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;
    const std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

TCommandResult RunCommand(const std::vector<std::string>& argv, Millis timeout) {
  TCommandResult result;
  // One deadline covers both reading the output and waiting for the exit.
  const Clock::time_point deadline = Clock::now() + timeout;
  int out = -1;
  const pid_t pid = Spawn(argv, "/dev/null", &out);
  if (pid < 0) return result;

  char buffer[4096];
  for (;;) {
    pollfd fd{out, POLLIN, 0};
    const int ready = poll(&fd, 1, MillisLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;  // time is up
    const ssize_t got = read(out, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // end of output
    result.Output.append(buffer, static_cast<std::size_t>(got));
  }
  close(out);

  std::optional<int> status = WaitUntil(pid, deadline);
  if (!status) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return result;
  }
  result.Finished = true;
  result.ExitStatus = ExitStatusOf(*status);
  return result;
}

TChildProcess::~TChildProcess() { Stop(Millis(2000)); }

bool TChildProcess::Start(const std::vector<std::string>& argv, const std::string& logFile, bool captureStdout) {
  if (pid_ > 0) return false;
  pid_ = Spawn(argv, logFile, captureStdout ? &stdout_ : nullptr);
  return pid_ > 0;
}

std::optional<std::string> TChildProcess::ReadLine(Millis timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  char buffer[1024];
  for (;;) {
    const std::size_t newline = pending_.find('\n');
    if (newline != std::string::npos) {
      std::string line = pending_.substr(0, newline);
      pending_.erase(0, newline + 1);
      return line;
    }
    if (stdout_ < 0) return std::nullopt;
    pollfd fd{stdout_, POLLIN, 0};
    const int ready = poll(&fd, 1, MillisLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    const ssize_t got = read(stdout_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // The next pass finds no newline and returns nullopt, as later calls then do without
      // polling.
      close(stdout_);
      stdout_ = -1;
      continue;
    }
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
}

bool TChildProcess::Reap() {
  if (pid_ <= 0) return true;
  int status = 0;
  const pid_t done = waitpid(pid_, &status, WNOHANG);
  if (done == 0) return false;
  status_ = done == pid_ ? ExitStatusOf(status) : -1;
  // Once reaped, the pid may be reused by the system, so Stop must not signal it; it returns the
  // saved status instead.
  pid_ = -1;
  return true;
}

bool TChildProcess::Running() { return !Reap(); }

int TChildProcess::Stop(Millis grace) {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    std::optional<int> status = WaitUntil(pid_, Clock::now() + grace);
    if (!status) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      status_ = -1;
    } else {
      status_ = ExitStatusOf(*status);
    }
    pid_ = -1;
  }
  if (stdout_ >= 0) {
    close(stdout_);
    stdout_ = -1;
  }
  return status_;
}

}  // namespace velmora::test
