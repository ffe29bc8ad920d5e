#!/usr/bin/python3
"""Drives a running Qt application through the accessibility bus, the way a screen reader would.

    atspi_drive.py APP wait NAME [ROLE]      until a showing element named NAME exists
    atspi_drive.py APP absent NAME [ROLE]    no showing element named NAME exists now
    atspi_drive.py APP press NAME [ROLE]     its first action (a button's press)
    atspi_drive.py APP focus NAME [ROLE]     gives it the keyboard focus
    atspi_drive.py APP settext NAME TEXT [ROLE]  replaces an editable field's text
    atspi_drive.py APP hastext NAME TEXT [ROLE]  until its text is TEXT
    atspi_drive.py APP enabled NAME [ROLE]   until it is showing and enabled
    atspi_drive.py APP extents NAME [ROLE]   prints where it is on screen: "X Y WIDTH HEIGHT"
    atspi_drive.py APP charbox NAME INDEX [ROLE]  the same for one character of its text (a
                                             negative INDEX counts from the end)
    atspi_drive.py APP names [ROLE]          every showing element's name (and text, and whether
                                             it is disabled), one a line

APP is the application's name on the bus (its binary name). Exit status 0 on success, 1 when the
element did not appear within ORLUNE_ATSPI_TIMEOUT seconds (default 20).
"""
import os
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def applications(name):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == name:
            yield app


def walk(node, depth=0):
    if node is None or depth > 60:
        return
    yield node
    # What is not on screen has nothing on screen below it (hidden pages, closed sheets).
    if depth > 0 and not showing(node):
        return
    try:
        count = node.get_child_count()
    except Exception:
        return
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except Exception:
            continue
        yield from walk(child, depth + 1)


def showing(node):
    try:
        return node.get_state_set().contains(Atspi.StateType.SHOWING)
    except Exception:
        return False


def enabled(node):
    try:
        return node.get_state_set().contains(Atspi.StateType.ENABLED)
    except Exception:
        return False


def text_of(node):
    """The element's text, or None for an element without text."""
    try:
        text = node.get_text_iface()
        return None if text is None else text.get_text(0, text.get_character_count())
    except Exception:
        return None


def find(app_name, name, role=None, accept=None):
    for app in applications(app_name):
        for node in walk(app):
            try:
                if (
                    node.get_name() == name
                    and (role is None or node.get_role_name() == role)
                    and showing(node)
                    and (accept is None or accept(node))
                ):
                    return node
            except Exception:
                continue
    return None


def wait_for(app_name, name, role=None, accept=None):
    deadline = time.time() + float(os.environ.get("ORLUNE_ATSPI_TIMEOUT", "20"))
    while time.time() < deadline:
        node = find(app_name, name, role, accept)
        if node is not None:
            return node
        time.sleep(0.2)
    return None


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    app, command = argv[1], argv[2]
    if command == "names":
        role = argv[3] if len(argv) > 3 else None
        for a in applications(app):
            for node in walk(a):
                try:
                    if showing(node) and (role is None or node.get_role_name() == role) and node.get_name():
                        line = f"{node.get_role_name()}\t{node.get_name()}"
                        text = text_of(node)
                        if text is not None and text != node.get_name():
                            line += f"\t{text!r}"
                        if not enabled(node):
                            line += "\t(disabled)"
                        print(line)
                except Exception:
                    pass
        return 0
    name = argv[3]
    text = None
    if command in ("settext", "hastext", "charbox"):
        if len(argv) < 5:
            print(__doc__, file=sys.stderr)
            return 2
        text = argv[4]
        del argv[4]
    role = argv[4] if len(argv) > 4 else None
    if command == "absent":
        if find(app, name, role) is None:
            return 0
        print(f"atspi_drive: an element named {name!r} is still showing", file=sys.stderr)
        return 1
    accept = None
    if command == "hastext":
        accept = lambda node: text_of(node) == text  # noqa: E731
    elif command == "enabled":
        accept = enabled
    node = wait_for(app, name, role, accept)
    if node is None:
        what = {"hastext": f" with the text {text!r}", "enabled": " that is enabled"}.get(command, "")
        print(f"atspi_drive: no showing element named {name!r}{what}", file=sys.stderr)
        return 1
    if command in ("wait", "hastext", "enabled"):
        return 0
    if command == "press":
        action = node.get_action_iface()
        if action is None or action.get_n_actions() == 0:
            print(f"atspi_drive: {name!r} has no action", file=sys.stderr)
            return 1
        action.do_action(0)
        return 0
    if command == "extents":
        component = node.get_component_iface()
        if component is None:
            print(f"atspi_drive: {name!r} has no place on screen", file=sys.stderr)
            return 1
        box = component.get_extents(Atspi.CoordType.SCREEN)
        print(f"{box.x} {box.y} {box.width} {box.height}")
        return 0
    if command == "charbox":
        iface = node.get_text_iface()
        count = iface.get_character_count() if iface is not None else 0
        index = int(text) + (count if int(text) < 0 else 0)
        if not 0 <= index < count:
            print(f"atspi_drive: {name!r} has no character {text}", file=sys.stderr)
            return 1
        box = iface.get_character_extents(index, Atspi.CoordType.SCREEN)
        print(f"{box.x} {box.y} {box.width} {box.height}")
        return 0
    if command == "focus":
        component = node.get_component_iface()
        return 0 if component is not None and component.grab_focus() else 1
    if command == "settext":
        editable = node.get_editable_text_iface()
        if editable is None:
            print(f"atspi_drive: {name!r} is not editable", file=sys.stderr)
            return 1
        return 0 if editable.set_text_contents(text) else 1
    print(f"atspi_drive: unknown command {command}", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
