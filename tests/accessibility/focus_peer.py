#!/usr/bin/python3
# A GTK program of its own process for the focus tests: one window titled TITLE with two text
# fields. Prints "ready" once the window is shown; exits when its standard input closes.
#   focus_peer.py GTK_VERSION(3|4) TITLE
import os
import sys

import gi

version = sys.argv[1]
title = sys.argv[2]
gi.require_version("Gtk", version + ".0")
from gi.repository import GLib, Gtk  # noqa: E402


def stop_on_eof(loop_quit):
    def watch(_fd, _condition):
        if not os.read(sys.stdin.fileno(), 1024):
            loop_quit()
            return False
        return True

    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, watch)


def announce():
    print("ready", flush=True)
    return False


if version == "4":
    loop = GLib.MainLoop()
    window = Gtk.Window(title=title)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
    for text in ("first", "second"):
        entry = Gtk.Entry()
        entry.set_text(text)
        box.append(entry)
    window.set_child(box)
    window.connect("close-request", lambda *_: loop.quit() or False)
    window.present()
    stop_on_eof(loop.quit)
    GLib.idle_add(announce)
    loop.run()
else:
    window = Gtk.Window(title=title)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
    for text in ("first", "second"):
        entry = Gtk.Entry()
        entry.set_text(text)
        box.pack_start(entry, False, False, 0)
    window.add(box)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    stop_on_eof(Gtk.main_quit)
    GLib.idle_add(announce)
    Gtk.main()
