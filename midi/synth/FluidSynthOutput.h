#pragma once
// The embedded synthesizer: FluidSynth with a General MIDI SoundFont, played
// through the desktop's sound server. Open() only starts a thread on which the
// synthesizer, the SoundFont and the audio driver come up, so the window never
// waits for them, not even for a large font. Messages sent before the font is there
// are silent, except program changes, which are kept and applied once it is.

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "midi/MidiOutput.h"

namespace velmora::midi {

struct TFluidSynthOptions {
  // Off for offline rendering with Render().
  bool StartAudioDriver = true;
  // Runs on the loader thread just before the SoundFont is read. Lets a test
  // hold the load back while it sends messages.
  std::function<void()> BeforeFontLoad;
};

class TFluidSynthOutput final : public TMidiOutput {
 public:
  static constexpr int SampleRate = 48000;
  static constexpr const char* DefaultSoundFont = "/usr/share/sounds/sf2/default-GM.sf2";

  // An empty path stands for DefaultSoundFont. Does no work of its own.
  explicit TFluidSynthOutput(std::string soundFont = {}, TFluidSynthOptions options = {});
  ~TFluidSynthOutput() override;

  TFluidSynthOutput(const TFluidSynthOutput&) = delete;
  TFluidSynthOutput& operator=(const TFluidSynthOutput&) = delete;

  // Always true: whatever fails later (synthesizer, SoundFont, audio driver)
  // leaves an output that stays silent. Opening an open output changes
  // nothing.
  bool Open() override;
  // Note-on (velocity 0 counts as note-off), note-off, program change,
  // control change and pitch bend, on the channel of the status byte.
  void ShortMsg(std::uint32_t message) override;
  // Stops the sound and lets go of driver, synthesizer and settings; never
  // waits for a SoundFont that is still loading. Safe to call twice or
  // without Open().
  void Close() override;

  // Blocks until the SoundFont load has finished or failed; true when a font
  // is loaded. False at once when the output is not open.
  bool WaitUntilLoaded();
  // Renders the next frames into two buffers. Only for an output opened
  // without audio driver; otherwise, or when closed, it writes silence.
  void Render(float* left, float* right, int frames);

 struct TState;

 private:
  static void CreateSynthAndLoad(TState& state);

  std::string SoundFont;
  TFluidSynthOptions Options;
  std::shared_ptr<TState> State;
  std::thread Loader;
};

}  // namespace velmora::midi
