#pragma once
// Runs a piece of a test in a forked child: for steps that may hang, eat
// memory, change process-wide limits or the mount namespace, none of which
// may touch the test process itself. POSIX only.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

namespace velmora::test {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

struct TChildResult {
  bool Exited = false;  // false: killed by a signal (the watchdog's SIGALRM among them)
  int Signal = 0;       // the signal that ended it, if any
  std::string Output;   // what the body returned
};

// body's result is sent back through a pipe. The child is killed by SIGALRM
// after watchdogSeconds (a hang becomes a failure, not a stuck test run), and
// with addressSpaceLimit its memory is capped so a runaway read ends there
// instead of taking the machine's memory.
inline TChildResult RunInChild(const std::function<std::string()>& body, unsigned watchdogSeconds,
                               rlim_t addressSpaceLimit = RLIM_INFINITY) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid < 0) return {};
  if (pid == 0) {
    ::close(fds[0]);
    // AddressSanitizer reserves terabytes of address space for its shadow, so
    // a cap on it would make every allocation fail; the ordinary build of the
    // same test keeps the cap.
    if (addressSpaceLimit != RLIM_INFINITY && !kAddressSanitizer) {
      const rlimit limit{addressSpaceLimit, addressSpaceLimit};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    ::alarm(watchdogSeconds);
    std::string output;
    try {
      output = body();
    } catch (...) {
      output = "exception";
    }
    const char* data = output.data();
    std::size_t left = output.size();
    while (left > 0) {
      const ssize_t n = ::write(fds[1], data, left);
      if (n <= 0) break;
      data += n;
      left -= static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  TChildResult result;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n > 0) {
      result.Output.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.Exited = WIFEXITED(status);
  result.Signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return result;
}

}  // namespace velmora::test
