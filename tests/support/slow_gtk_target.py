#!/usr/bin/python3
# A GTK 3 text window that answers each key late, the way a busy editor does:
#   slow_gtk_target.py TITLE OUT_FILE DELAY_MS
# Its text is written to OUT_FILE (whole, through a rename) after every change.
import os
import sys
import time

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402

title, out, delay_ms = sys.argv[1], sys.argv[2], int(sys.argv[3])


def save(buffer):
    text = buffer.get_text(buffer.get_start_iter(), buffer.get_end_iter(), True)
    with open(out + ".tmp", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(out + ".tmp", out)


def late(_widget, _event):
    time.sleep(delay_ms / 1000.0)
    return False  # the view handles the key afterwards, paste included


window = Gtk.Window(title=title)
window.set_default_size(400, 150)
view = Gtk.TextView()
view.connect("key-press-event", late)
view.get_buffer().connect("changed", save)
window.add(view)
window.connect("destroy", Gtk.main_quit)
window.show_all()
save(view.get_buffer())
Gtk.main()
