#include "midi/synth/SynthState.h"

#include <utility>

namespace velmora::midi {

namespace {

void SendToSynth(fluid_synth_t* synth, const TShortMsg& message) {
  const int channel = message.Channel();
  switch (message.Kind()) {
    case kNoteOn:
      if (message.Value2() == 0) {
        fluid_synth_noteoff(synth, channel, message.Value1());
      } else {
        fluid_synth_noteon(synth, channel, message.Value1(), message.Value2());
      }
      break;
    case kNoteOff: fluid_synth_noteoff(synth, channel, message.Value1()); break;
    case kProgramChange: fluid_synth_program_change(synth, channel, message.Value1()); break;
    case kControlChange: fluid_synth_cc(synth, channel, message.Value1(), message.Value2()); break;
    case kPitchBend: fluid_synth_pitch_bend(synth, channel, message.Value1() | (message.Value2() << 7)); break;
    default: break;
  }
}

}  // namespace

TSynthState::TSynthState(std::string soundFont, TFluidSynthOptions options)
    : SoundFont(std::move(soundFont)), Options(std::move(options)) {
  PendingPrograms.fill(kNoProgram);
  Programs.fill(kNoProgram);
}

TSynthState::~TSynthState() {
  // The stream's and the driver's threads render from the synth: they go
  // first.
  Sink.reset();
  if (Driver != nullptr) delete_fluid_audio_driver(Driver);
  if (Synth != nullptr) delete_fluid_synth(Synth);
  if (Settings != nullptr) delete_fluid_settings(Settings);
}

void TSynthState::SendAndTrack(std::unique_lock<std::mutex>& lock, const TShortMsg& message, bool unlockWhileSending) {
  const auto channel = static_cast<std::size_t>(message.Channel());
  const bool needsPreset = message.IsNoteOn() && Programs[channel] == kNoProgram;
  if (unlockWhileSending) lock.unlock();
  if (needsPreset) fluid_synth_program_change(Synth, message.Channel(), 0);
  SendToSynth(Synth, message);
  if (unlockWhileSending) lock.lock();
  if (needsPreset) Programs[channel] = 0;
  if (message.IsProgramChange()) Programs[channel] = message.Value1();
  // Once the note is in the synthesizer, the stream starts with it at its
  // head. Every note wakes the stream, also one the gate thinks is playing:
  // a sound server that went away took the stream with it.
  if (message.IsNoteOn()) {
    Gate.Wake();
    if (Sink) Sink->Wake();
  }
}

void TSynthState::Send(std::unique_lock<std::mutex>& lock, std::uint32_t message) {
  SendAndTrack(lock, TShortMsg(message), true);
}

}  // namespace velmora::midi
