#!/usr/bin/env python3
"""Writes the seed SoundFonts of fuzz_font into fuzz/corpus/font: small, valid
SF2 files of the shapes a General MIDI font has (melodic presets, a drum kit,
looped and stereo samples), and a few broken ones. Run it again after
changing it; the files it writes are kept in the repository.

    python3 fuzz/make_font_corpus.py
"""
import math
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "font")


def chunk(tag, data):
    pad = b"\0" if len(data) % 2 else b""
    return tag + struct.pack("<I", len(data)) + data + pad


def listchunk(kind, *chunks):
    return chunk(b"LIST", kind + b"".join(chunks))


def name(text):
    return text.encode().ljust(20, b"\0")[:20]


def sine(frames, period):
    return b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * i / period))) for i in range(frames))


def font(presets, samples, version=(2, 1)):
    """presets: (name, program, bank, [(sample index, generators)]) with one
    instrument per preset; samples: (name, frames, loop, type, link)."""
    smpl = b""
    shdr = b""
    for sname, frames, loop, kind, link in samples:
        start = len(smpl) // 2
        smpl += sine(frames, 48) + b"\0" * 92  # 46 zero frames after each
        end = start + frames
        loop_start, loop_end = (start + loop[0], start + loop[1]) if loop else (start, end)
        shdr += struct.pack("<20sIIIIIBbHH", name(sname), start, end, loop_start, loop_end, 44100, 60, 0, link, kind)
    shdr += struct.pack("<20sIIIIIBbHH", name("EOS"), 0, 0, 0, 0, 0, 0, 0, 0, 0)

    phdr = pbag = pgen = inst = ibag = igen = b""
    pbag_count = pgen_count = ibag_count = igen_count = 0
    for index, (pname, program, bank, zones) in enumerate(presets):
        phdr += struct.pack("<20sHHHIII", name(pname), program, bank, pbag_count, 0, 0, 0)
        pbag += struct.pack("<HH", pgen_count, 0)
        pbag_count += 1
        pgen += struct.pack("<HH", 41, index)  # instrument
        pgen_count += 1
        inst += struct.pack("<20sH", name(pname), ibag_count)
        for sample, generators in zones:
            ibag += struct.pack("<HH", igen_count, 0)
            ibag_count += 1
            for oper, amount in generators:
                igen += struct.pack("<Hh", oper, amount)
                igen_count += 1
            igen += struct.pack("<HH", 53, sample)  # sampleID, last
            igen_count += 1
    phdr += struct.pack("<20sHHHIII", name("EOP"), 0, 0, pbag_count, 0, 0, 0)
    pbag += struct.pack("<HH", pgen_count, 0)
    pgen += struct.pack("<HH", 0, 0)
    inst += struct.pack("<20sH", name("EOI"), ibag_count)
    ibag += struct.pack("<HH", igen_count, 0)
    igen += struct.pack("<HH", 0, 0)
    mod_end = b"\0" * 10

    info = listchunk(b"INFO", chunk(b"ifil", struct.pack("<HH", *version)), chunk(b"isng", b"EMU8000\0"),
                     chunk(b"INAM", b"Velmora fuzz\0\0"))
    sdta = listchunk(b"sdta", chunk(b"smpl", smpl))
    pdta = listchunk(b"pdta", chunk(b"phdr", phdr), chunk(b"pbag", pbag), chunk(b"pmod", mod_end),
                     chunk(b"pgen", pgen), chunk(b"inst", inst), chunk(b"ibag", ibag), chunk(b"imod", mod_end),
                     chunk(b"igen", igen), chunk(b"shdr", shdr))
    return chunk(b"RIFF", b"sfbk" + info + sdta + pdta)


MONO, RIGHT, LEFT = 1, 2, 4
KEYRANGE, LOOPMODE = 43, 54


def write(filename, data):
    with open(os.path.join(HERE, filename), "wb") as out:
        out.write(data)


def main():
    os.makedirs(HERE, exist_ok=True)
    piano = font([("Piano", 0, 0, [(0, [])])], [("sine", 480, None, MONO, 0)])
    write("one-preset.sf2", piano)
    write("looped-presets.sf2",
          font([("Piano", 0, 0, [(0, [(KEYRANGE, 0x3C00)]), (1, [(KEYRANGE, 0x7F3D)])]),
                ("Organ", 19, 0, [(1, [(LOOPMODE, 1)])]),
                ("Woodblock", 115, 0, [(0, [])])],
               [("low", 960, None, MONO, 0), ("loop", 2400, (96, 2304), MONO, 0)]))
    write("drum-kit.sf2",
          font([("Piano", 0, 0, [(0, [])]), ("Standard", 0, 128, [(0, [(KEYRANGE, 0x2423)]), (1, [])])],
               [("kick", 240, None, MONO, 0), ("snare", 120, None, MONO, 0)]))
    write("stereo-sample.sf2",
          font([("Pad", 0, 0, [(0, []), (1, [])])], [("left", 480, None, LEFT, 1), ("right", 480, None, RIGHT, 0)]))
    write("version-3.sf2", font([("Piano", 0, 0, [(0, [])])], [("sine", 480, None, MONO, 0)], version=(3, 1)))
    # Broken: cut short in the sample data, in the preset data, and a
    # sample whose end lies past the sample data.
    write("truncated-samples.sf2", piano[: len(piano) // 3])
    write("truncated-presets.sf2", piano[: len(piano) - 60])
    # FluidSynth 2.3.1 leaks the instrument of a zone it cannot read.
    write("regression-zone-without-sample.sf2",
          font([("Piano", 0, 0, [(0, []), (7, [])])], [("sine", 480, None, MONO, 0)]))
    write("sample-past-the-data.sf2",
          font([("Piano", 0, 0, [(0, [])])], [("sine", 480, None, MONO, 0)]).replace(
              struct.pack("<I", 480) + struct.pack("<I", 0), struct.pack("<I", 48000) + struct.pack("<I", 0), 1))


main()
