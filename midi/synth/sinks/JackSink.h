#pragma once
// The synthesizer's ports on a JACK server. Kept over FluidSynth's own jack
// driver for the idle CPU it saves, and because its own client is what finds
// a restarted server (docs/benchmarks.md, What each part buys).

#include <memory>

#include "midi/synth/sinks/AudioSink.h"

namespace velmora::midi {

// Two ports on a running JACK server, connected to its playback ports, and
// made again on a server that restarts. Never null; Start fails without a
// server (and always in a build without libjack, where SystemSink.cpp
// stands in for it), and it never starts one.
std::unique_ptr<TAudioSink> CreateJackSink();

}  // namespace velmora::midi
