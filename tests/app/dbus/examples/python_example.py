#!/usr/bin/python3
"""Encrypts two files into letters.ivc, adds a third, decrypts all of them into out/.

    python_example.py FOLDER    (FOLDER holds report.txt, notes.txt and photo.txt)
"""
import sys

import dbus

folder = sys.argv[1]
bus = dbus.SessionBus()
factory = bus.get_object("Sealedchamber.Archive", "/Sealedchamber/Archive")
path = factory.Create(dbus_interface="Sealedchamber.ArchiveFactory")
obj = bus.get_object("Sealedchamber.Archive", path)
archive = dbus.Interface(obj, "Sealedchamber.Archive")
properties = dbus.Interface(obj, "org.freedesktop.DBus.Properties")


def set_property(name, value):
    properties.Set("Sealedchamber.Archive", name, value)


set_property("NoGUI", True)
set_property("EncryptFolder", folder)  # where "letters" goes
set_property("EncryptAlgorithm", dbus.Int32(2))  # AES-256
set_property("DecryptFolder", folder + "/out")

omitted = dbus.Array([], signature="s")
hour = 3600  # seconds: a call replies when its work is done

if not archive.Encrypt("letters", [folder + "/report.txt", folder + "/notes.txt"],
                       "correct horse", omitted, omitted, timeout=hour):
    sys.exit("Encrypt: " + archive.GetErrorText())
if not archive.AddFiles(folder + "/letters.ivc", folder + "/photo.txt", "correct horse",
                        omitted, omitted, timeout=hour):
    sys.exit("AddFiles: " + archive.GetErrorText())
if not archive.Decrypt(folder + "/letters.ivc", omitted, "correct horse", timeout=hour):
    sys.exit("Decrypt: " + archive.GetErrorText())

# A wrong argument type is a result, not a D-Bus error.
if not archive.Decrypt(folder + "/letters.ivc", omitted, 5):
    print("refused:", archive.GetErrorText())
print("algorithm", properties.Get("Sealedchamber.Archive", "EncryptAlgorithm"))
archive.Release()
