#pragma once
// Which stream the synthesizer plays through.

#include <chrono>
#include <memory>
#include <vector>

#include "midi/synth/sinks/AudioSink.h"

namespace velmora::midi {

// The first of `candidates` whose Start succeeds plays; the others are not
// made. A Wake before that is passed on to it.
std::unique_ptr<TAudioSink> CreateFirstSink(std::vector<TSinkFactory> candidates);

// PipeWire's own stream where a PipeWire daemon answers, else the sound
// server's pulse stream, else JACK's ports.
std::unique_ptr<TAudioSink> CreateSystemSink(std::chrono::microseconds latency = {});

}  // namespace velmora::midi
