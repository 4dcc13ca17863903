#pragma once
// A private X server (Xvfb) for a test process, and helper programs that
// talk to it with their output read line by line. POSIX only.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora::test {

// A program started with its standard output in a pipe; ended with SIGTERM
// when the object goes.
class TChildProgram {
 public:
  // outputFd: where the program writes what is read here (Xvfb's
  // -displayfd); its other output goes nowhere.
  explicit TChildProgram(const std::vector<std::string>& argv, int outputFd = 1) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      for (int fd : {0, 1, 2}) ::dup2(null, fd);
      if (out[1] == outputFd) {
        ::fcntl(outputFd, F_SETFD, 0);
      } else {
        ::dup2(out[1], outputFd);
      }
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    ::close(out[1]);
    out_ = out[0];
  }
  ~TChildProgram() {
    ::kill(pid_, SIGTERM);
    int status;
    ::waitpid(pid_, &status, 0);
    ::close(out_);
  }
  TChildProgram(const TChildProgram&) = delete;
  TChildProgram& operator=(const TChildProgram&) = delete;

  // The next line of its output, without the line break; empty when none
  // comes within `seconds` or the output ends.
  std::string ReadLine(int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      if (const std::size_t end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      pollfd fd{out_, POLLIN, 0};
      if (left <= 0 || ::poll(&fd, 1, static_cast<int>(left)) <= 0) return {};
      char bytes[256];
      const ssize_t n = ::read(out_, bytes, sizeof bytes);
      if (n <= 0) return {};
      buffer_.append(bytes, static_cast<std::size_t>(n));
    }
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

// Xvfb on a display number of its own choosing, set as DISPLAY for this
// process and whatever it starts.
class TPrivateX {
 public:
  TPrivateX() : server_({"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0", "640x480x24"}, 3) {
    // -displayfd writes the number once the server takes clients.
    const std::string display = server_.ReadLine(30);
    if (display.empty()) throw std::runtime_error("Xvfb did not start");
    display_ = ":" + display;
    ::setenv("DISPLAY", display_.c_str(), 1);
  }
  const std::string& Display() const { return display_; }

 private:
  TChildProgram server_;
  std::string display_;
};

}  // namespace velmora::test
