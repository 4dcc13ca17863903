#pragma once
// Where the synthesizer's frames go: the stream the options give (the sound
// server's by default, or a running JACK server's), paused until the first
// note; where none starts, FluidSynth's own ALSA driver, which renders all
// the time.

#include <memory>

namespace velmora::midi {

struct TSynthState;

// On the loader thread, once the synthesizer exists; the font may still be
// loading meanwhile. Stores the stream or the driver in the state.
void StartAudio(const std::shared_ptr<TSynthState>& state);

}  // namespace velmora::midi
