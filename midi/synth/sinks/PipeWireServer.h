#pragma once
// How the synthesizer's buffer is told to a PipeWire graph, and where the
// PipeWire daemon listens, kept free of libpipewire so that both can be
// tested without a server.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace velmora::midi {

// The buffer as a node latency in frames at `rate` ("240/48000" for 5 ms at
// 48 kHz): the quantum this stream asks the graph to run at. At least one
// frame.
std::string NodeLatency(std::chrono::microseconds buffer, int rate);

// The socket a PipeWire client connects to, as libpipewire finds it:
// PIPEWIRE_REMOTE (a name, or an absolute path), by default "pipewire-0",
// in PIPEWIRE_RUNTIME_DIR, else XDG_RUNTIME_DIR. Empty when there is no
// folder to look in. `environment` reads a variable (null when unset).
std::string PipeWireSocketPath(const std::function<const char*(const char*)>& environment);

// True when a daemon accepts a connection on that socket: a left-over
// socket file of a daemon that is gone does not count. Never blocks.
bool PipeWireAnswers(const std::string& socketPath);

}  // namespace velmora::midi
