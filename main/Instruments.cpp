#include "main/Instruments.h"

namespace velmora {

// Four to a line: each General MIDI family of eight takes two lines.
// clang-format off
const std::array<const char16_t*, 128> kGeneralMidiNames{
    u"Acoustic Grand Piano", u"Bright Acoustic Piano", u"Electric Grand Piano", u"Honky-Tonk Piano",
    u"Electric Piano 1", u"Electric Piano 2", u"Harpsichord", u"Clavi",
    u"Celesta", u"Glockenspiel", u"Music Box", u"Vibraphone",
    u"Marimba", u"Xylophone", u"Tubular Bells", u"Dulcimer",
    u"Drawbar Organ", u"Percussive Organ", u"Rock Organ", u"Church Organ",
    u"Reed Organ", u"Accordion", u"Harmonica", u"Tango Accordion",
    u"Acoustic Guitar (Nylon)", u"Acoustic Guitar (Steel)", u"Electric Guitar (Jazz)", u"Electric Guitar (Clean)",
    u"Electric Guitar (Muted)", u"Overdriven Guitar", u"Distortion Guitar", u"Guitar Harmonics",
    u"Acoustic Bass", u"Electric Bass (Finger)", u"Electric Bass (Pick)", u"Fretless Bass",
    u"Slap Bass 1", u"Slap Bass 2", u"Synth Bass 1", u"Synth Bass 2",
    u"Violin", u"Viola", u"Cello", u"Contrabass",
    u"Tremolo Strings", u"Pizzicato Strings", u"Orchestral Harp", u"Timpani",
    u"String Ensemble 1", u"String Ensemble 2", u"SynthStrings 1", u"SynthStrings 2",
    u"Choir Aahs", u"Voice Oohs", u"Synth Voice", u"Orchestra Hit",
    u"Trumpet", u"Trombone", u"Tuba", u"Muted Trumpet",
    u"French Horn", u"Brass Section", u"SynthBrass 1", u"SynthBrass 2",
    u"Soprano Sax", u"Alto Sax", u"Tenor Sax", u"Baritone Sax",
    u"Oboe", u"English Horn", u"Bassoon", u"Clarinet",
    u"Piccolo", u"Flute", u"Recorder", u"Pan Flute",
    u"Blown Bottle", u"Shakuhachi", u"Whistle", u"Ocarina",
    u"Lead 1 (Square)", u"Lead 2 (Sawtooth)", u"Lead 3 (Calliope)", u"Lead 4 (Chiff)",
    u"Lead 5 (Charang)", u"Lead 6 (Voice)", u"Lead 7 (Fifths)", u"Lead 8 (Bass + Lead)",
    u"Pad 1 (New Age)", u"Pad 2 (Warm)", u"Pad 3 (Polysynth)", u"Pad 4 (Choir)",
    u"Pad 5 (Bowed)", u"Pad 6 (Metallic)", u"Pad 7 (Halo)", u"Pad 8 (Sweep)",
    u"FX 1 (Rain)", u"FX 2 (Soundtrack)", u"FX 3 (Crystal)", u"FX 4 (Atmosphere)",
    u"FX 5 (Brightness)", u"FX 6 (Goblins)", u"FX 7 (Echoes)", u"FX 8 (Sci-Fi)",
    u"Sitar", u"Banjo", u"Shamisen", u"Koto",
    u"Kalimba", u"Bag Pipe", u"Fiddle", u"Shanai",
    u"Tinkle Bell", u"Agogo", u"Steel Drums", u"Woodblock",
    u"Taiko Drum", u"Melodic Tom", u"Synth Drum", u"Reverse Cymbal",
    u"Guitar Fret Noise", u"Breath Noise", u"Seashore", u"Bird Tweet",
    u"Telephone Ring", u"Helicopter", u"Applause", u"Gunshot",
};
// clang-format on

}  // namespace velmora
