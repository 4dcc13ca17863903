#pragma once
// What the embedded synthesizer's output shares with its threads: the loader
// thread, which brings up synthesizer, stream and SoundFont and then serves
// the queue, and the stream's render thread. Whichever lets go last frees
// it, so a load that never ends (a font on a dead network mount) cannot
// hold up closing.

#include <fluidsynth.h>

#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "midi/ShortMessage.h"
#include "midi/synth/AudioSink.h"
#include "midi/synth/FluidSynthOutput.h"
#include "midi/synth/HeldNotes.h"
#include "midi/synth/IdleGate.h"
#include "midi/synth/NeighbourKeeper.h"
#include "midi/synth/OrderedQueue.h"
#include "midi/synth/SynthChannels.h"

namespace velmora::midi {

struct TSynthState final : TOrderedQueue::TServer {
  TSynthState(std::string soundFont, TFluidSynthOptions options);
  ~TSynthState() override;
  TSynthState(const TSynthState&) = delete;
  TSynthState& operator=(const TSynthState&) = delete;

  // Under Mutex: whether the message may make the synthesizer read samples
  // (a program whose preset no channel holds, or a channel's first note).
  bool MayRead(const TShortMsg& message) const;
  // The one step by which a message reaches the synthesizer, under Mutex
  // held by `lock`: a channel played before any program change gets program
  // 0 first, and Programs and the keeper follow what was sent. With
  // `unlockWhileSending` the lock is free while the synthesizer works (and
  // perhaps reads samples), so that sends meanwhile queue instead of waiting
  // for the disk.
  void SendAndTrack(std::unique_lock<std::mutex>& lock, const TShortMsg& message, bool unlockWhileSending);
  // Loader thread, once the font is in: selects the programs chosen
  // meanwhile (and program 0 where a held note needs one), reading their
  // samples with Mutex free, then starts the notes still held and marks the
  // font loaded.
  void ReplayWhatCameBeforeTheFont();

  // The loader thread serves Queue through these: queued messages are sent
  // with the lock free, and the keeper's program changes fill the pauses.
  bool Stopping() override { return Closing; }
  void Send(std::unique_lock<std::mutex>& lock, std::uint32_t message) override;
  bool HasIdleWork() override;
  void DoIdleWork(std::unique_lock<std::mutex>& lock) override;

  const std::string SoundFont;
  const TFluidSynthOptions Options;

  // Written by the loader thread before LoadDone, under Mutex.
  fluid_settings_t* Settings = nullptr;
  fluid_synth_t* Synth = nullptr;
  fluid_audio_driver_t* Driver = nullptr;
  std::unique_ptr<TAudioSink> Sink;
  TIdleGate Gate{TFluidSynthOutput::kQuietFramesBeforePause};

  // Guards everything below. Never held while the synthesizer reads a font
  // or samples (it holds its own lock meanwhile), so a send never waits for
  // the disk: it either lands in the pending state before the font is in, in
  // the queue while the thread reads samples, or goes straight to the
  // synthesizer.
  std::mutex Mutex;
  std::condition_variable Changed;
  bool LoadDone = false;
  bool FontLoaded = false;
  bool Closing = false;
  // No thread to serve a queue: every message goes straight to the synth.
  bool Direct = false;
  TOrderedQueue Queue{Changed};
  // Program changes that came before the font, by channel.
  std::array<int, kMessageChannels> PendingPrograms{};
  // The program each synthesizer channel has selected.
  std::array<int, kSynthChannels> Programs{};
  TNeighbourKeeper Keeper{Options.Channel};
  THeldNotes Held;
};

}  // namespace velmora::midi
