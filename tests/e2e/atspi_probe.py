#!/usr/bin/python3
"""Reads Velmora's window as assistive technology does, on the accessibility
bus (AT-SPI, through pyatspi).

   atspi_probe.py tree PID LEFT TOP [sv]
       Checks the window of process PID: twelve push buttons named after
       their notes, with the computer key as description (in Swedish with
       sv), at their places (LEFT, TOP: the screen position of the client
       area), and two labels; prints the labels' texts, one a line. Exits 1
       on a mismatch.
   atspi_probe.py listen FILE SECONDS
       Writes the events of PID's objects to FILE as they come, one a line:
       "TYPE|ROLE|NAME|DETAIL1|DATA", after a first line "ready". Ends after
       SECONDS at the latest.
"""
import sys

import pyatspi
from gi.repository import GLib

# name: (description, left, top, width, height) in client coordinates.
KEYS = {
    "C": ("key C", 24, 24, 33, 105), "C#": ("Shift+C", 48, 32, 17, 57),
    "D": ("key D", 56, 24, 33, 105), "D#": ("Shift+D", 80, 32, 17, 57),
    "E": ("key E", 88, 24, 33, 105), "F": ("key F", 120, 24, 33, 105),
    "F#": ("Shift+F", 144, 32, 17, 57), "G": ("key G", 152, 24, 33, 105),
    "G#": ("Shift+G", 176, 32, 17, 57), "A": ("key A", 184, 24, 33, 105),
    "A#": ("Shift+A", 208, 32, 17, 57), "B": ("key B", 216, 24, 33, 105),
}
PANELS = [(24, 144, 225, 33), (24, 184, 225, 33)]


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def descendants(obj):
    for i in range(obj.childCount):
        child = obj.getChildAtIndex(i)
        yield child
        yield from descendants(child)


def extents(obj):
    box = obj.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return (box.x, box.y, box.width, box.height)


def tree(pid, left, top, swedish):
    app = application(pid)
    if app is None:
        print("no application of process %d on the bus" % pid)
        return 1
    faults = []
    keys = [o for o in descendants(app) if o.getRole() == pyatspi.ROLE_PUSH_BUTTON]
    labels = [o for o in descendants(app) if o.getRole() == pyatspi.ROLE_LABEL]
    if sorted(k.name for k in keys) != sorted(KEYS):
        faults.append("push buttons %s, expected %s" % (sorted(k.name for k in keys), sorted(KEYS)))
    for key in keys:
        if key.name not in KEYS:
            continue
        description, x, y, w, h = KEYS[key.name]
        if swedish:
            description = description.replace("key ", "tangent ").replace("Shift+", "Skift+")
        if key.description != description:
            faults.append("%s: description %r, expected %r" % (key.name, key.description, description))
        if extents(key) != (left + x, top + y, w, h):
            faults.append("%s: at %s, expected %s" % (key.name, extents(key), (left + x, top + y, w, h)))
        if key.getState().contains(pyatspi.STATE_FOCUSABLE):
            faults.append("%s: focusable" % key.name)
    places = [(left + x, top + y, w, h) for x, y, w, h in PANELS]
    if sorted(extents(l) for l in labels) != places:
        faults.append("labels at %s, expected %s" % (sorted(extents(l) for l in labels), places))
    for label in sorted(labels, key=lambda l: extents(l)[1]):
        text = label.queryText().getText(0, -1)
        if text != label.name:
            faults.append("label %r has the text %r" % (label.name, text))
        print(text)
    for fault in faults:
        print("FAULT: " + fault)
    return 1 if faults else 0


def listen(path, seconds):
    out = open(path, "w", buffering=1)

    def seen(event):
        try:
            role, name = event.source.getRoleName(), event.source.name
        except Exception:  # an object gone meanwhile
            role, name = "?", "?"
        data = event.any_data if isinstance(event.any_data, (str, int)) else ""
        out.write("%s|%s|%s|%s|%s\n" % (event.type, role, name, event.detail1, data))

    for kind in ("object:state-changed:pressed", "object:text-changed", "object:property-change:accessible-name",
                 "object:active-descendant-changed"):
        pyatspi.Registry.registerEventListener(seen, kind)
    GLib.timeout_add(int(seconds * 1000), pyatspi.Registry.stop)
    # Registered: what comes from now on is written.
    GLib.idle_add(lambda: out.write("ready\n") and False)
    pyatspi.Registry.start()
    return 0


def main():
    if sys.argv[1] == "tree":
        return tree(int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5:] == ["sv"])
    return listen(sys.argv[2], float(sys.argv[3]))


if __name__ == "__main__":
    sys.exit(main())
