/*
 * Formats a buffer length as a latency string, and tells whether a daemon listens by building its
 * socket path from the environment and trying one connection, closed straight after.
 */
#include "midi/synth/sinks/PipeWireServer.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace velmora::midi {

std::string NodeLatency(std::chrono::microseconds buffer, int rate) {
  // Adding 500000 before the division rounds to the nearest frame: 5333 us at 48000 gives 256,
  // where truncating 255.984 would give 255.
  const std::int64_t frames = std::max<std::int64_t>(1, (buffer.count() * rate + 500000) / 1000000);
  return std::to_string(frames) + "/" + std::to_string(rate);
}

std::string PipeWireSocketPath(const std::function<const char*(const char*)>& environment) {
  const char* remote = environment("PIPEWIRE_REMOTE");
  const std::string name = remote != nullptr && *remote != '\0' ? remote : "pipewire-0";
  // The default above keeps name from being empty, so front() is valid.
  if (name.front() == '/') return name;
  for (const char* variable : {"PIPEWIRE_RUNTIME_DIR", "XDG_RUNTIME_DIR"}) {
    const char* folder = environment(variable);
    if (folder != nullptr && *folder != '\0') return std::string(folder) + "/" + name;
  }
  return {};
}

bool PipeWireAnswers(const std::string& socketPath) {
  sockaddr_un address{};
  // The >= leaves room for the terminating null that memcpy copies too.
  if (socketPath.empty() || socketPath.size() >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  // A local listener accepts at once or refuses at once; a full backlog
  // (EAGAIN) still means a daemon is there.
  const int result = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  // Read errno before close, which may overwrite it.
  const bool answers = result == 0 || errno == EAGAIN || errno == EINPROGRESS;
  close(fd);
  return answers;
}

}  // namespace velmora::midi
