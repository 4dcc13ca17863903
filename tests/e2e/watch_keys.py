#!/usr/bin/python3
"""Watches the twelve keys of Velmora's window with fast screenshots.

   watch_keys.py DISPLAY LEFT TOP SECONDS

LEFT, TOP: the screen position of the client area's top left corner. Prints
one line per screenshot: the milliseconds since the start, then the names of
the keys shown lit. A screenshot through PIL takes a few milliseconds, fast
enough to see what a 4 ms difference in painting would hide from `import`.
"""
import sys
import time

from PIL import ImageGrab

# A point inside each key that no other key covers, client coordinates; the
# same as E2E_KEY_X / E2E_KEY_Y in lib.sh.
KEYS = {
    "C": (40, 114), "D": (72, 114), "E": (104, 114), "F": (136, 114), "G": (168, 114),
    "A": (200, 114), "B": (232, 114), "C#": (56, 60), "D#": (88, 60), "F#": (152, 60),
    "G#": (184, 60), "A#": (216, 60),
}
LIT = {(255, 255, 204), (204, 204, 153)}


def main():
    display, left, top, seconds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
    box = (left, top, left + 273, top + 241)
    start = time.monotonic()
    while time.monotonic() - start < seconds:
        shot = ImageGrab.grab(bbox=box, xdisplay=display).convert("RGB")
        lit = [name for name, point in KEYS.items() if shot.getpixel(point) in LIT]
        print(int((time.monotonic() - start) * 1000), *lit, flush=True)


if __name__ == "__main__":
    main()
