#pragma once
// The libraries behind the Linux outputs report their trouble on stderr. An
// output that cannot sound is an expected state here (no sound server, no
// sound card, no SoundFont, no JACK server) and the program plays on
// without sound, so their messages are dropped. Each call takes effect once
// per process and may come from any thread.

namespace velmora::midi {

// FluidSynth's log but its panics, and GLib's log, through which the loader
// that FluidSynth hands a file it cannot read as SF2 (libinstpatch) reports
// the file's garbage.
void QuietFluidSynth();
// alsa-lib's errors: without a sound card it prints a screenful of them.
void QuietAlsa();
// libjack's errors and information, among them every failed connection.
void QuietJack();

}  // namespace velmora::midi
