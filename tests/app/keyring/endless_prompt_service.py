#!/usr/bin/env python3
"""A Secret Service on the session bus whose prompts never end: it opens plain sessions, and
every store, lookup or removal needs an unlock prompt that is shown to nobody and never
completes (as when the user walks away from it). Runs until it is killed."""
import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

SERVICE = "org.freedesktop.Secret.Service"
COLLECTION = "org.freedesktop.Secret.Collection"
PROMPT = "org.freedesktop.Secret.Prompt"
LOGIN = "/org/freedesktop/secrets/collection/login"
DEFAULT = "/org/freedesktop/secrets/aliases/default"
ITEM = LOGIN + "/1"


class Prompt(dbus.service.Object):
    def __init__(self, bus, path, dismissed_result):
        super().__init__(bus, path)
        self.dismissed_result = dismissed_result

    @dbus.service.method(PROMPT, in_signature="s")
    def Prompt(self, window_id):
        pass  # Completed never comes

    @dbus.service.method(PROMPT)
    def Dismiss(self):
        self.Completed(True, self.dismissed_result)

    @dbus.service.signal(PROMPT, signature="bv")
    def Completed(self, dismissed, result):
        pass


class Service(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/secrets")
        self.bus = bus
        self.prompts = 0

    def new_prompt(self, dismissed_result):
        self.prompts += 1
        path = f"/org/freedesktop/secrets/prompt/p{self.prompts}"
        Prompt(self.bus, path, dismissed_result)
        return dbus.ObjectPath(path)

    @dbus.service.method(SERVICE, in_signature="sv", out_signature="vo")
    def OpenSession(self, algorithm, parameters):
        if algorithm != "plain":
            raise dbus.exceptions.DBusException("plain only",
                                                name="org.freedesktop.DBus.Error.NotSupported")
        return dbus.String("", variant_level=1), dbus.ObjectPath("/org/freedesktop/secrets/s1")

    @dbus.service.method(SERVICE, in_signature="s", out_signature="o")
    def ReadAlias(self, name):
        return dbus.ObjectPath(LOGIN)

    @dbus.service.method(SERVICE, in_signature="a{ss}", out_signature="aoao")
    def SearchItems(self, attributes):
        # One locked item: reading or removing it first needs the keyring unlocked.
        return dbus.Array([], signature="o"), dbus.Array([dbus.ObjectPath(ITEM)], signature="o")

    @dbus.service.method(SERVICE, in_signature="ao", out_signature="aoo")
    def Unlock(self, objects):
        return dbus.Array([], signature="o"), self.new_prompt(
            dbus.Array([], signature="o", variant_level=1))


class Collection(dbus.service.Object):
    def __init__(self, bus, path, service):
        super().__init__(bus, path)
        self.service = service

    @dbus.service.method(COLLECTION, in_signature="a{sv}(oayays)b", out_signature="oo")
    def CreateItem(self, properties, secret, replace):
        return dbus.ObjectPath("/"), self.service.new_prompt(
            dbus.ObjectPath("/", variant_level=1))


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    service = Service(bus)
    # libsecret stores through the alias's path.
    for path in (LOGIN, DEFAULT):
        Collection(bus, path, service)
    name = dbus.service.BusName("org.freedesktop.secrets", bus)
    assert name
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
