#!/usr/bin/python3
"""A screen reader's share of the accessibility bus, for ScreenStallBench: it registers for what a screen reader
listens to, asks about each object that takes the focus or shows as a screen reader does (role, name, description,
children, states), and asks the application how it is every 50 ms. Each line on stdin ("report") is answered with
the slowest answer since the last report, in ms, how many questions were asked, and how many went unanswered
(the accessibility library gives up after about 0.8 s and calls the application hung). With --timed, each focus
it hears is also written at once as `heard <when it came> <when it was described> <[name, description] as JSON>`
(CLOCK_MONOTONIC, in ms), to tell how long after a key its stop was spoken.
Usage: AccessibilityListener.py APPLICATION-NAME [--timed]   (in the application's session bus, its accessibility bus
running)"""
import json
import sys
import time

import pyatspi
from gi.repository import GLib

wanted = sys.argv[1]
timed = '--timed' in sys.argv[2:]
slowest = 0.0
asked = 0
unanswered = 0


def ask(question):
    global slowest, asked, unanswered
    began = time.monotonic()
    try:
        question()
    except Exception as error:  # noqa: BLE001 - an object gone meanwhile is an answer; a timeout is not
        if 'hung' in str(error) or 'NoReply' in str(error) or 'imeout' in str(error):
            unanswered += 1
    slowest = max(slowest, (time.monotonic() - began) * 1e3)
    asked += 1


def describe(node):
    # The attributes are never cached on the listener's side: one question at least reaches the application.
    told = [node.name]
    node.getRoleName()
    told.append(node.description)
    node.childCount, node.getState(), node.getAttributes()
    return told


def focused(event):
    if not event.detail1:
        return
    came = time.monotonic()
    heard = []
    ask(lambda: heard.append(describe(event.source)))
    if timed:
        # Without a name and description when the object went meanwhile.
        told = json.dumps(heard[0] if heard else ['', ''])
        print(f'heard {came * 1e3:.3f} {time.monotonic() * 1e3:.3f} {told}', flush=True)


def shown(event):
    # As a screen reader does, to find the alerts among what shows.
    if event.detail1:
        ask(lambda: event.source.getRoleName())


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        if app is not None and app.name == wanted:
            return app
    return None


target = None


def poll():
    global target
    if target is None:
        target = application()
    if target is not None:
        ask(lambda: (target.getAttributes(), target.childCount))
    return True


def report(channel, condition):
    global slowest, asked, unanswered
    line = sys.stdin.readline()
    if not line:
        pyatspi.Registry.stop()
        return False
    print(f'{slowest:.1f} {asked} {unanswered}', flush=True)
    slowest, asked, unanswered = 0.0, 0, 0
    return True


pyatspi.Registry.registerEventListener(focused, 'object:state-changed:focused')
pyatspi.Registry.registerEventListener(shown, 'object:state-changed:showing')
pyatspi.Registry.registerEventListener(lambda event: None, 'object:active-descendant-changed', 'object:announcement',
                                       'object:property-change:accessible-name', 'object:children-changed',
                                       'object:state-changed:selected')
GLib.timeout_add(50, poll)
GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, report)
print('ready', flush=True)
pyatspi.Registry.start()
