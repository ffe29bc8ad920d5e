#!/usr/bin/python3
# A GTK 4 program of its own process to dictate into, a native Wayland client where there is a
# compositor: one window titled TITLE with an empty text field. Every change of the field's text
# is written to FILE (whole, through a temporary file), so a test reads what the window
# received. Prints "ready" once the window is shown; exits when its standard input closes.
#   gtk4_text_target.py TITLE FILE
import os
import sys

import gi

gi.require_version("Gtk", "4.0")
from gi.repository import GLib, Gtk  # noqa: E402

title, path = sys.argv[1:3]
loop = GLib.MainLoop()


def save(entry):
    temporary = path + ".tmp"
    with open(temporary, "w", encoding="utf-8") as f:
        f.write(entry.get_text())
    os.replace(temporary, path)


def stop_on_eof(_fd, _condition):
    if not os.read(sys.stdin.fileno(), 1024):
        loop.quit()
        return False
    return True


def announce(*_args):
    print("ready", flush=True)
    return False


window = Gtk.Window(title=title)
window.set_default_size(500, 80)
entry = Gtk.Entry()
entry.connect("changed", save)
window.set_child(entry)
window.connect("close-request", lambda *_: loop.quit())
window.connect("map", lambda *_: GLib.idle_add(announce))
save(entry)
window.present()
entry.grab_focus()
GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, stop_on_eof)
loop.run()
