#!/usr/bin/python3
# A GTK 3 program of its own process to dictate into: one window titled TITLE with a text field
# holding TEXT, all of it selected (FIELD "read-only": text that can be selected, not edited). Every change of the field's text is written to FILE (whole,
# through a temporary file), so a test reads what the window received. Prints "ready" once the
# window is shown, then "active" or "inactive" each time the window gains or loses the keyboard
# focus (a keyboard grab takes it); exits when its standard input closes.
#   gtk_text_target.py TITLE TEXT FILE [FIELD]
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

title, text, path = sys.argv[1:4]
read_only = sys.argv[4:5] == ["read-only"]


def save(entry):
    temporary = path + ".tmp"
    with open(temporary, "w", encoding="utf-8") as f:
        f.write(entry.get_text())
    os.replace(temporary, path)


def stop_on_eof(_fd, _condition):
    if not os.read(sys.stdin.fileno(), 1024):
        Gtk.main_quit()
        return False
    return True


def tell_activity(window, _spec):
    print("active" if window.is_active() else "inactive", flush=True)


def announce():
    print("ready", flush=True)
    return False


window = Gtk.Window(title=title)
window.set_default_size(500, 80)
entry = Gtk.Entry()
entry.set_text(text)
entry.set_editable(not read_only)
entry.connect("changed", save)
window.add(entry)
window.connect("destroy", Gtk.main_quit)
window.connect("notify::is-active", tell_activity)
window.show_all()
entry.grab_focus()
entry.select_region(0, -1)
save(entry)
GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, stop_on_eof)
GLib.idle_add(announce)
Gtk.main()
