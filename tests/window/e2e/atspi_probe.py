"""Reads what a screen reader gets from the running application over AT-SPI; run by the system
python3 (python3-pyatspi) on the test's private bus.

    atspi_probe.py tree              prints every accessible on the bus, as one JSON list in the
                                     tree's order, each with its depth
    atspi_probe.py focus SECONDS     prints "ready", then one JSON line per focus event

The bus is the test's own, so whatever is on it is the application: its window and, registered
apart, its web content.
"""

import json
import sys

import pyatspi

# The role itself (pyatspi.ROLE_PUSH_BUTTON), in pyatspi's words for its constants: getRoleName()
# is AT-SPI's display text, and newer AT-SPI releases call the same role "button" instead of
# "push button" (and so do the enumeration's own names).
ROLE_WORDS = {int(role): words for role, words in pyatspi.role.ROLE_NAMES.items()}


def role_of(node):
    role = node.getRole()
    return ROLE_WORDS.get(int(role), node.getRoleName())


def describe(node):
    try:
        text = node.queryText().getText(0, -1)
    except NotImplementedError:
        text = None
    states = node.getState()
    return {'role': role_of(node), 'name': node.name or '', 'text': text,
            'expandable': states.contains(pyatspi.STATE_EXPANDABLE),
            'expanded': states.contains(pyatspi.STATE_EXPANDED),
            'focused': states.contains(pyatspi.STATE_FOCUSED)}


def walk(node, found, depth=0):
    if node is None or depth > 60 or len(found) > 4000:
        return
    try:
        found.append({**describe(node), 'depth': depth})
        children = list(node)
    except Exception:  # a node that went away while being read
        return
    for child in children:
        walk(child, found, depth + 1)


def tree():
    found = []
    for app in pyatspi.Registry.getDesktop(0):
        walk(app, found)
    print(json.dumps(found))


def focus(seconds):
    from gi.repository import GLib

    def on_event(event):
        if event.type.startswith('object:state-changed:focused') and not event.detail1:
            return
        try:
            source = describe(event.source)
        except Exception:
            return
        print(json.dumps({'type': event.type, **source}), flush=True)

    pyatspi.Registry.registerEventListener(on_event, 'focus:', 'object:state-changed:focused')
    GLib.timeout_add(int(float(seconds) * 1000), pyatspi.Registry.stop)
    GLib.idle_add(lambda: print('ready', flush=True) and False)
    pyatspi.Registry.start()


if __name__ == '__main__':
    if sys.argv[1] == 'tree':
        tree()
    else:
        focus(sys.argv[2])
