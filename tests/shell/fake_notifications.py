#!/usr/bin/python3
"""A desktop notification service for the end-to-end tests: owns org.freedesktop.Notifications on
the session bus given by DBUS_SESSION_BUS_ADDRESS, says it reads bodies as markup, and prints each
call it gets as one JSON line. Prints {"ready": true} once the name is owned. A line
{"invoke": ID, "action": NAME} on its standard input sends ActionInvoked(ID, NAME), as a user's
click on a shown notification does."""
import json
import os
import sys

from gi.repository import Gio, GLib

INTERFACE = """<node><interface name="org.freedesktop.Notifications">
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="Notify">
    <arg type="s"/><arg type="u"/><arg type="s"/><arg type="s"/><arg type="s"/>
    <arg type="as"/><arg type="a{sv}"/><arg type="i"/><arg type="u" direction="out"/>
  </method>
  <method name="CloseNotification"><arg type="u"/></method>
  <method name="GetServerInformation">
    <arg type="s" direction="out"/><arg type="s" direction="out"/>
    <arg type="s" direction="out"/><arg type="s" direction="out"/>
  </method>
  <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
</interface></node>"""

shown = 0


def say(record):
    print(json.dumps(record, ensure_ascii=False), flush=True)


def on_call(connection, sender, path, interface, method, params, invocation):
    global shown
    if method == "GetCapabilities":
        say({"method": method})
        invocation.return_value(GLib.Variant("(as)", (["body", "body-markup", "actions"],)))
    elif method == "Notify":
        app_name, _, icon, summary, body, actions, hints, timeout = params.unpack()
        shown += 1
        say({"method": method, "app_name": app_name, "icon": icon, "summary": summary, "body": body,
             "actions": actions, "hints": hints})
        invocation.return_value(GLib.Variant("(u)", (shown,)))
    elif method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", ("fake", "tests", "1", "1.2")))
    else:
        invocation.return_value(None)


bus = None


def on_bus(connection, name):
    global bus
    bus = connection
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    connection.register_object("/org/freedesktop/Notifications", node.interfaces[0], on_call, None, None)


pending_input = b""


def on_input(fd, condition):
    # Several orders may come in one read: each whole line is one.
    global pending_input
    chunk = os.read(fd, 65536)
    if not chunk:
        return False
    pending_input += chunk
    *lines, pending_input = pending_input.split(b"\n")
    for line in lines:
        order = json.loads(line)
        if bus is not None and "invoke" in order:
            bus.emit_signal(None, "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "ActionInvoked",
                            GLib.Variant("(us)", (order["invoke"], order.get("action", "default"))))
            say({"invoked": order["invoke"]})
    return True


def on_lost(connection, name):
    say({"error": "cannot own " + name})
    sys.exit(1)


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.NONE,
                 on_bus, lambda connection, name: say({"ready": True}), on_lost)
GLib.unix_fd_add_full(GLib.PRIORITY_DEFAULT, sys.stdin.fileno(), GLib.IOCondition.IN | GLib.IOCondition.HUP, on_input)
GLib.MainLoop().run()
