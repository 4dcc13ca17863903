#pragma once
// The embedded synthesizer: FluidSynth with a General MIDI SoundFont, played
// through the desktop's sound server. Open() only starts a thread on which the
// synthesizer, the SoundFont and the audio stream come up, so the window
// never waits for them, not even for a large font.
//
// Samples are read from the font when an instrument is first chosen, not at
// load: a 150 MB font costs the memory of the few instruments in use. Reading
// them takes tens of milliseconds, so an instrument whose samples are not in
// memory is changed to on the same thread, off the caller's; messages sent
// meanwhile wait there in order. Once the keyboard's channel's instrument
// has been changed, its neighbours are kept loaded, so stepping through the
// instruments is instant.
//
// Before the font is there nothing can sound: program changes are kept and
// applied once it is, and notes still held then start then. Notes released
// before it arrived are dropped: a late blip would be out of time.
//
// The parts, one idea each: SynthState.h holds what the output shares with
// its threads and the one step by which a message reaches the synthesizer;
// OrderedQueue.h the queue, NeighbourKeeper.h which instruments are kept
// loaded, HeldNotes.h and Replay.cpp what came before the font, and
// AudioStart.h where the frames go.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "midi/MidiOutput.h"
#include "midi/synth/AudioSink.h"

namespace velmora::midi {

struct TSynthState;

struct TFluidSynthOptions {
  // Off for offline rendering with Render().
  bool StartAudioDriver = true;
  // The stream the frames go to; empty means the sound server's (or JACK's).
  // When it cannot start, FluidSynth's own ALSA driver is tried.
  std::function<std::unique_ptr<TAudioSink>()> CreateSink;
  // The sound server's buffer, fixed; zero lets it adapt.
  std::chrono::microseconds Latency{0};
  // The channel the keyboard plays on (0 to 15): its instrument is read
  // with the font, and its neighbours are kept loaded.
  int Channel = 0;
  // Runs on the loader thread just before the SoundFont is read. Lets a test
  // hold the load back while it sends messages.
  std::function<void()> BeforeFontLoad;
};

class TFluidSynthOutput final : public TMidiOutput {
 public:
  static constexpr int SampleRate = 48000;
  static constexpr const char* kDefaultSoundFont = "/usr/share/sounds/sf2/default-GM.sf2";
  // How long the output stays quiet, with no note held, before the stream
  // pauses.
  static constexpr int kQuietFramesBeforePause = SampleRate;

  // An empty path stands for kDefaultSoundFont. Does no work of its own.
  explicit TFluidSynthOutput(std::string soundFont = {}, TFluidSynthOptions options = {});
  ~TFluidSynthOutput() override;

  TFluidSynthOutput(const TFluidSynthOutput&) = delete;
  TFluidSynthOutput& operator=(const TFluidSynthOutput&) = delete;

  // Always true: whatever fails later (synthesizer, SoundFont, audio driver)
  // leaves an output that stays silent. Opening an open output changes
  // nothing.
  bool Open() override;
  // Opens the output: the synthesizer's thread starts at once.
  void Prepare() override { Open(); }
  // Note-on (velocity 0 counts as note-off), note-off, program change,
  // control change and pitch bend, on the channel of the status byte. Never
  // waits for samples to be read.
  void ShortMsg(std::uint32_t message) override;
  // Stops the sound and lets go of stream, synthesizer and settings; never
  // waits for a SoundFont that is still loading. Safe to call twice or
  // without Open().
  void Close() override;

  // Blocks until the SoundFont load has finished or failed; true when a font
  // is loaded. False at once when the output is not open.
  bool WaitUntilLoaded();
  // Renders the next frames into two buffers, after every message sent so
  // far has reached the synthesizer. Only for an output opened without audio
  // driver; otherwise, or when closed, it writes silence.
  void Render(float* left, float* right, int frames);

 private:
  std::string soundFont_;
  TFluidSynthOptions options_;
  std::shared_ptr<TSynthState> state_;
  std::thread loader_;
};

}  // namespace velmora::midi
