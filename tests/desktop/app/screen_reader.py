#!/usr/bin/python3
"""Reads one running application as a screen reader does, through the accessibility bus.

Usage: screen_reader.py PID

It listens to the events a screen reader follows from its start. Commands come on standard input,
one a line; each answer is one JSON object on one line of standard output:

  tree   {"tree": <the application's tree>} or {"tree": null} while it is not on the bus. Each
         object: role, name, description, states, actions, relations (type and the targets'
         paths), path and its children; objects that do not show are left out with theirs.
  heard  {"heard": [<events>]}: what the application sent since the last "heard", once a call to it
         has come back, so that everything it sent before the call is among them; a change of a
         name carries the new name as its "value".
  do PATH ACTION
         {"done": true|false}: the named action of the object at PATH, as a screen reader's
         activate does it.

It ends when its standard input closes.
"""

import json
import sys

import pyatspi
from gi.repository import GLib

EVENTS = (
    "focus:",
    "object:state-changed:focused",
    "object:state-changed:selected",
    "object:state-changed:checked",
    "object:selection-changed",
    "object:active-descendant-changed",
    # An announcement is the new name of a notification.
    "object:property-change:accessible-name",
)

pid = int(sys.argv[1])
heard = []


def answer(value):
    sys.stdout.write(json.dumps(value) + "\n")
    sys.stdout.flush()


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except GLib.GError:
            continue
    return None


def states(accessible):
    return sorted(state.value_nick for state in accessible.getState().getStates())


def actions(accessible):
    try:
        action = accessible.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(index) for index in range(action.nActions)]


def relations(accessible):
    found = []
    for relation in accessible.getRelationSet():
        targets = [relation.getTarget(index) for index in range(relation.getNTargets())]
        found.append({
            "type": relation.getRelationType().value_nick,
            "targets": [target.path for target in targets if target is not None],
        })
    return found


def described(accessible):
    node = {
        "role": accessible.getRoleName(),
        "name": accessible.name or "",
        "description": accessible.description or "",
        "states": states(accessible),
        "actions": actions(accessible),
        "relations": relations(accessible),
        "path": accessible.path,
        "children": [],
    }
    for index in range(accessible.childCount):
        child = accessible.getChildAtIndex(index)
        if child is None:
            continue
        try:
            if not child.getState().contains(pyatspi.STATE_SHOWING):
                continue
            node["children"].append(described(child))
        except GLib.GError:
            # Gone while it was read: a row scrolled away.
            continue
    return node


def summary(accessible):
    if accessible is None:
        return None
    try:
        return {"role": accessible.getRoleName(), "name": accessible.name or "", "path": accessible.path}
    except GLib.GError:
        return {"path": getattr(accessible, "path", "")}


def listened(event):
    try:
        if event.source.get_process_id() != pid:
            return
    except GLib.GError:
        return
    record = {"type": event.type, "detail1": event.detail1, "detail2": event.detail2}
    record.update(summary(event.source) or {})
    if isinstance(event.any_data, str):
        record["value"] = event.any_data
    elif isinstance(event.any_data, pyatspi.Accessible):
        record["child"] = summary(event.any_data)
    if event.type.startswith("object:property-change:accessible-name") and "value" not in record:
        # Qt sends no new value with the change: the source's name as read when it is heard.
        record["value"] = record.get("name", "")
    heard.append(record)


def answer_heard():
    answer({"heard": list(heard)})
    heard.clear()
    return False


def command(line):
    words = line.split()
    if not words:
        return
    app = application()
    if words[0] == "tree":
        answer({"tree": described(app) if app is not None else None})
    elif words[0] == "heard":
        if app is not None:
            # Answered after whatever the application sent before it.
            app.get_attributes()
        # After the events that came with the answer are handed out.
        GLib.idle_add(answer_heard, priority=GLib.PRIORITY_LOW)
    elif words[0] == "do" and len(words) == 3:
        answer({"done": act(app, words[1], words[2])})
    else:
        answer({"error": "unknown command: " + line.strip()})


def find(accessible, path):
    if accessible.path == path:
        return accessible
    for index in range(accessible.childCount):
        child = accessible.getChildAtIndex(index)
        if child is not None:
            found = find(child, path)
            if found is not None:
                return found
    return None


def act(app, path, name):
    target = find(app, path) if app is not None else None
    if target is None:
        return False
    action = target.queryAction()
    for index in range(action.nActions):
        if action.getName(index) == name:
            return bool(action.doAction(index))
    return False


def readable(source, condition):
    if condition & (GLib.IO_HUP | GLib.IO_ERR):
        line = sys.stdin.readline()
        if line:
            command(line)
        pyatspi.Registry.stop()
        return False
    line = sys.stdin.readline()
    if not line:
        pyatspi.Registry.stop()
        return False
    try:
        command(line)
    except GLib.GError as error:
        answer({"error": str(error)})
    return True


pyatspi.Registry.registerEventListener(listened, *EVENTS)
GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP | GLib.IO_ERR, readable)
answer({"listening": True})
# No idle of its own to hand the interpreter to other threads: there are none, and it would be
# always ready, starving the answers queued behind the events.
pyatspi.Registry.start(gil=False)
