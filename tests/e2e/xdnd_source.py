#!/usr/bin/env python3
"""Drags files onto the X display and drops them at a point, as a file manager does (XDND).

  xdnd_source.py X Y PATH...    (the display from $DISPLAY)

It offers the paths as text/uri-list, moves over the window under (X, Y) and drops when that
window accepts; otherwise it leaves. Prints "accepted" or "refused" and exits 0, or prints why
it could not and exits 2.
"""
import os
import sys
import time
import urllib.parse

from Xlib import X, Xatom, display
from Xlib.protocol import event

VERSION = 5
WAIT = 20  # seconds; only a guard against a target that never answers


def atoms(d, *names):
    return {name: d.intern_atom(name) for name in names}


def aware_window(d, root, a, x, y):
    """The window under (x, y) that takes drops, searched from the top-level window down."""
    window = root
    while True:
        version = window.get_full_property(a["XdndAware"], Xatom.ATOM)
        if version and version.value:
            return window, int(version.value[0])
        under = window.translate_coords(root, x, y).child
        if not under or under == X.NONE:
            return None, 0
        window = under


def send(d, target, kind, data):
    message = event.ClientMessage(window=target, client_type=kind, data=(32, (data + [0] * 5)[:5]))
    target.send_event(message, event_mask=X.NoEventMask)
    d.flush()


def answer_selection(request, a, uris):
    """Gives the dropped paths to whoever asks for the drag's selection."""
    prop = request.property or request.target
    if request.target == a["text/uri-list"]:
        request.requestor.change_property(prop, a["text/uri-list"], 8, uris)
    elif request.target == a["TARGETS"]:
        request.requestor.change_property(prop, Xatom.ATOM, 32, [a["TARGETS"], a["text/uri-list"]])
    else:
        prop = X.NONE
    notify = event.SelectionNotify(time=request.time, requestor=request.requestor, selection=request.selection,
                                   target=request.target, property=prop)
    request.requestor.send_event(notify, event_mask=X.NoEventMask)


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    x, y = int(sys.argv[1]), int(sys.argv[2])
    uris = "".join("file://" + urllib.parse.quote(os.path.abspath(path)) + "\r\n" for path in sys.argv[3:]).encode()
    d = display.Display()
    root = d.screen().root
    a = atoms(d, "XdndAware", "XdndSelection", "XdndEnter", "XdndPosition", "XdndStatus", "XdndLeave", "XdndDrop",
              "XdndFinished", "XdndActionCopy", "XdndTypeList", "text/uri-list", "TARGETS")
    source = root.create_window(-10, -10, 1, 1, 0, X.CopyFromParent)
    source.change_property(a["XdndTypeList"], Xatom.ATOM, 32, [a["text/uri-list"]])
    source.set_selection_owner(a["XdndSelection"], X.CurrentTime)
    target, version = aware_window(d, root, a, x, y)
    if target is None:
        print(f"no window takes drops at {x},{y}")
        return 2
    version = min(version, VERSION)
    send(d, target, a["XdndEnter"], [source.id, version << 24, a["text/uri-list"]])
    send(d, target, a["XdndPosition"], [source.id, 0, (x << 16) | y, X.CurrentTime, a["XdndActionCopy"]])

    outcome = None
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        if not d.pending_events():
            time.sleep(0.01)
            continue
        e = d.next_event()
        if e.type == X.SelectionRequest:
            answer_selection(e, a, uris)
            d.flush()
        elif e.type == X.ClientMessage and e.client_type == a["XdndStatus"] and outcome is None:
            if e.data[1][1] & 1:
                outcome = "accepted"
                send(d, target, a["XdndDrop"], [source.id, 0, X.CurrentTime])
            else:
                send(d, target, a["XdndLeave"], [source.id])
                print("refused")
                return 0
        elif e.type == X.ClientMessage and e.client_type == a["XdndFinished"]:
            print(outcome or "finished without a status")
            return 0 if outcome else 2
    print("no answer from the window" if outcome is None else "no end of the drop")
    return 2


if __name__ == "__main__":
    sys.exit(main())
