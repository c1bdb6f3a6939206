#!/usr/bin/python3
"""The automation service as its clients meet it, on a private session bus.

Run by on_private_bus.sh: service_test.py BUILD QTDBUS_EXAMPLE
Every client is a connection of its own, as separate programs would be.
"""
import itertools
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

import dbus
import dbus.mainloop.glib
from gi.repository import GLib

BUILD = os.path.abspath(sys.argv.pop(1))
QTDBUS_EXAMPLE = os.path.abspath(sys.argv.pop(1))
SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
EXAMPLES = os.path.join(SOURCE, "tests", "app", "dbus", "examples")
SEALCASE = os.path.join(BUILD, "app", "sealcase")

NAME = "Sealedchamber.Archive"
FACTORY = "/Sealedchamber/Archive"
FACTORY_INTERFACE = "Sealedchamber.ArchiveFactory"
INTERFACE = "Sealedchamber.Archive"
PROPERTIES = "org.freedesktop.DBus.Properties"
LONG = 600  # call timeout in seconds

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
CLOSED = []

# Texts of the string table (English).
NO_ARCHIVE_NAME = "You have not specified the name of the encrypted archive."
NO_SOURCES = "You have not specified any source files."
PASSWORD_TYPE = "The type of the password parameter is wrong (must be a string)."
HISTORY_TYPE = "The type of the password history parameter is wrong (must be a string)."
FILES_TYPE = ("The type of the files parameter is wrong (must be either a single string or an "
              "array of strings or empty).")
CANCELLED = "The action has been cancelled by the user."
NO_PASSWORD = "You must enter a password!"
OMITTED = dbus.Array([], signature="s")


def connect():
    return dbus.bus.BusConnection(os.environ["DBUS_SESSION_BUS_ADDRESS"])


def bus_daemon(bus):
    return dbus.Interface(bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus"),
                          "org.freedesktop.DBus")


class Client:
    """One client program: its own connection and the object it created."""

    def __init__(self):
        self.bus = connect()
        factory = self.bus.get_object(NAME, FACTORY)
        self.path = str(factory.Create(dbus_interface=FACTORY_INTERFACE, timeout=LONG))
        self.object = self.bus.get_object(NAME, self.path)
        self.archive = dbus.Interface(self.object, INTERFACE)
        self.properties = dbus.Interface(self.object, PROPERTIES)
        self.signals = []
        self.bus.add_signal_receiver(lambda p, a: self.signals.append((int(p), str(a))),
                                     "Progress", INTERFACE, None, self.path)

    def set(self, name, value):
        self.properties.Set(INTERFACE, name, value)

    def get(self, name):
        return self.properties.Get(INTERFACE, name)

    def call(self, method, *args):
        return bool(getattr(self.archive, method)(*args, timeout=LONG))

    def error(self):
        return str(self.archive.GetErrorText())

    def start(self, method, *args):
        """Starts a call without waiting; returns its Pending."""
        pending = Pending()
        getattr(self.archive, method)(*args, timeout=LONG, reply_handler=pending.reply,
                                      error_handler=pending.fail)
        return pending

    def close(self):
        self.bus.close()
        # python-dbus must keep the object of a closed connection: the main loop may still hold
        # a message of it.
        CLOSED.append(self)


class Pending:
    replies = itertools.count()

    def __init__(self):
        self.done = False
        self.result = None
        self.error = None
        self.order = None  # the how-manieth reply of the run this was

    def reply(self, result):
        self.done, self.result, self.order = True, bool(result), next(Pending.replies)

    def fail(self, error):
        self.done, self.error, self.order = True, error, next(Pending.replies)


def spin_until(condition, seconds=60):
    """Runs the main loop until `condition()` holds; False on timeout."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > end:
            return False
        context.iteration(False)
        time.sleep(0.002)
    return True


def sealcase(*args):
    return subprocess.run([SEALCASE, *args], capture_output=True, text=True)


def service_running():
    return bool(bus_daemon(dbus.SessionBus()).NameHasOwner(NAME))


def wait_for_exit(seconds=30):
    end = time.monotonic() + seconds
    while service_running():
        if time.monotonic() > end:
            return False
        time.sleep(0.05)
    return True


class ServiceTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="sc_dbus_")
        self.clients = []

    def tearDown(self):
        for c in self.clients:
            c.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def client(self):
        c = Client()
        self.clients.append(c)
        return c

    def path(self, name):
        return os.path.join(self.dir, name)

    def file(self, name, content=b"content\n"):
        p = self.path(name)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as f:
            f.write(content)
        return p

    def big_file(self, name, megabytes=24):
        # Random data with compression on: bzip2 makes this take seconds, time enough to step in.
        return self.file(name, os.urandom(megabytes << 20))

    def decrypted_by_cli(self, archive, password):
        out = self.path("cli-out")
        shutil.rmtree(out, ignore_errors=True)
        r = sealcase("-n", "-d" + archive, "-o" + out, "-p" + password)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        found = {}
        for root, _, files in os.walk(out):
            for f in files:
                with open(os.path.join(root, f), "rb") as h:
                    found[os.path.relpath(os.path.join(root, f), out)] = h.read()
        return found

    # ---- lifetime --------------------------------------------------------------------------

    def test_activation_by_name_starts_this_build_and_idle_exit_ends_it(self):
        self.assertTrue(wait_for_exit(), "the service of an earlier test did not end")
        c = self.client()
        daemon = bus_daemon(c.bus)
        pid = int(daemon.GetConnectionUnixProcessID(NAME))
        self.assertEqual(os.path.realpath("/proc/%d/exe" % pid), os.path.realpath(SEALCASE))
        c.archive.Release()
        # The idle time (2 s here) starts when the last object has ended.
        time.sleep(0.5)
        self.assertTrue(daemon.NameHasOwner(NAME), "ended before its idle time")
        self.assertTrue(wait_for_exit(), "still running long after its idle time")
        end = time.monotonic() + 10
        while os.path.exists("/proc/%d" % pid):
            self.assertLess(time.monotonic(), end, "the process stayed after giving up its name")
            time.sleep(0.05)

    def test_a_service_started_by_hand_serves_alone_and_ends_when_idle(self):
        self.assertTrue(wait_for_exit(), "the service of an earlier test did not end")
        env = dict(os.environ, SEALCASE_AUTOMATION_IDLE_SECONDS="1")
        first = subprocess.Popen([SEALCASE, "-Embedding", "-psecret", "ignored.txt"], env=env,
                                 stderr=subprocess.PIPE, text=True)
        try:
            end = time.monotonic() + 10
            while not service_running():
                self.assertLess(time.monotonic(), end, "the service did not take its name")
                time.sleep(0.02)
            second = subprocess.run([SEALCASE, "-Automation"], env=env, capture_output=True,
                                    text=True, timeout=30)
            self.assertEqual(second.returncode, 1)
            self.assertIn("Another automation service already serves Sealedchamber.Archive",
                          second.stderr)
            c = self.client()
            daemon = bus_daemon(c.bus)
            self.assertEqual(int(daemon.GetConnectionUnixProcessID(NAME)), first.pid)
            c.archive.Release()
            self.assertEqual(first.wait(timeout=30), 0)
            self.assertEqual(first.stderr.read(), "")
        finally:
            if first.poll() is None:
                first.kill()
                first.wait()
            first.stderr.close()

    def test_with_a_display_nogui_off_waits_in_a_dialog_that_cancel_and_the_end_close(self):
        self.assertTrue(wait_for_exit(), "the service of an earlier test did not end")
        env = dict(os.environ, SEALCASE_AUTOMATION_IDLE_SECONDS="1", QT_QPA_PLATFORM="offscreen")
        service = subprocess.Popen([SEALCASE, "-Automation"], env=env, stderr=subprocess.DEVNULL)
        try:
            end = time.monotonic() + 10
            while not service_running():
                self.assertLess(time.monotonic(), end, "the service did not take its name")
                time.sleep(0.02)
            source = self.file("in/a.txt")
            archive = self.path("a.ivc")
            c = self.client()
            self.assertEqual(int(bus_daemon(c.bus).GetConnectionUnixProcessID(NAME)), service.pid)

            def start_asking():
                pending = c.start("Encrypt", archive, source, OMITTED, OMITTED, OMITTED)
                # Nobody answers the password dialog: the call waits, the bus answers others.
                self.assertFalse(spin_until(lambda: pending.done, 2))
                self.assertEqual(c.get("NoGUI"), False)
                return pending

            pending = start_asking()
            c.archive.Cancel()
            self.assertTrue(spin_until(lambda: pending.done, 30), "Cancel left the dialog open")
            self.assertFalse(pending.result)
            self.assertEqual(c.error(), CANCELLED)
            self.assertFalse(os.path.exists(archive))

            # NoGUI on: nobody is asked.
            c.set("NoGUI", True)
            self.assertFalse(c.call("Encrypt", archive, source, OMITTED, OMITTED, OMITTED))
            self.assertEqual(c.error(), NO_PASSWORD)
            self.assertTrue(c.call("Encrypt", archive, source, "pw", OMITTED, OMITTED))
            self.assertEqual(self.decrypted_by_cli(archive, "pw"), {"a.txt": b"content\n"})

            # Termination with a dialog open: the call ends, and so does the whole service.
            c.set("NoGUI", False)
            pending = start_asking()
            service.terminate()
            self.assertEqual(service.wait(timeout=30), 0)
            self.assertTrue(spin_until(lambda: pending.done, 30))
            self.assertFalse(pending.result)
        finally:
            if service.poll() is None:
                service.kill()
                service.wait()

    def test_an_object_ends_with_its_client_and_is_its_clients_alone(self):
        owner, other = self.client(), self.client()
        with self.assertRaises(dbus.DBusException) as refused:
            other.bus.get_object(NAME, owner.path).GetErrorText(dbus_interface=INTERFACE)
        self.assertEqual(refused.exception.get_dbus_name(),
                         "org.freedesktop.DBus.Error.AccessDenied")
        owner.close()
        self.clients.remove(owner)
        end = time.monotonic() + 10
        while True:
            try:
                other.bus.get_object(NAME, owner.path, introspect=False).GetErrorText(
                    dbus_interface=INTERFACE)
            except dbus.DBusException as e:
                if e.get_dbus_name() != "org.freedesktop.DBus.Error.AccessDenied":
                    break
            self.assertLess(time.monotonic(), end, "the object outlived its client")
            time.sleep(0.05)
        self.assertNotEqual(owner.path, other.path)

    # ---- arguments -------------------------------------------------------------------------

    def test_files_as_string_array_or_nested_array_add_the_same_files(self):
        a, b = self.file("in/a.txt", b"alpha"), self.file("in/b.txt", b"bravo")
        c = self.client()
        kinds = {
            "string": (a, b),
            "as": (dbus.Array([a], signature="s"), dbus.Array([b], signature="s")),
            "av": ([dbus.String(a)], dbus.Array([dbus.String(b)], signature="v")),
            "nested": (dbus.Array([dbus.Array([a], signature="s")], signature="v"),
                       dbus.Array([dbus.Array([b], signature="s"), OMITTED], signature="av")),
        }
        for kind, (first, second) in kinds.items():
            with self.subTest(kind):
                archive = self.path(kind + ".ivc")
                self.assertTrue(c.call("Encrypt", archive, first, "pw", OMITTED, OMITTED),
                                c.error())
                self.assertTrue(c.call("AddFiles", archive, second, "pw", OMITTED, OMITTED),
                                c.error())
                self.assertEqual(self.decrypted_by_cli(archive, "pw"),
                                 {"a.txt": b"alpha", "b.txt": b"bravo"})

    def test_wrong_kinds_are_results_with_their_texts(self):
        f = self.file("in/a.txt")
        target = self.path("t.ivc")
        c = self.client()
        c.set("NoGUI", True)
        cases = [
            ("Encrypt", (target, OMITTED, "pw", OMITTED, OMITTED), NO_SOURCES),
            ("Encrypt", (target, dbus.Array([], signature="i"), "pw", "", ""), NO_SOURCES),
            ("Encrypt", (target, f, dbus.Int32(5), OMITTED, OMITTED), PASSWORD_TYPE),
            ("Encrypt", (target, f, OMITTED, OMITTED, OMITTED), NO_PASSWORD),
            ("CreateSFX", (target, f, "pw", dbus.Int32(5), OMITTED), HISTORY_TYPE),
            ("AddFiles", (dbus.Int32(1), f, "pw", OMITTED, OMITTED), NO_ARCHIVE_NAME),
            ("Encrypt", (target, dbus.Dictionary({"a": f}, signature="ss"), "pw", "", ""),
             FILES_TYPE),
            ("Encrypt", (target, dbus.Array([f, dbus.Int32(1)], signature="v"), "pw", "", ""),
             FILES_TYPE),
            ("Decrypt", (target, dbus.Double(1.5), "pw"), FILES_TYPE),
            ("RemoveFiles", (target, "a.txt", dbus.Boolean(True)), PASSWORD_TYPE),
        ]
        for method, args, text in cases:
            with self.subTest(method=method, text=text):
                self.assertFalse(c.call(method, *args))
                self.assertEqual(c.error(), text)
        self.assertFalse(os.path.exists(target))
        # A successful call keeps the earlier failure's text.
        self.assertTrue(c.call("Encrypt", target, f, "pw", OMITTED, OMITTED), c.error())
        self.assertEqual(c.error(), PASSWORD_TYPE)

    def test_a_wrong_signature_is_a_bus_error(self):
        c = self.client()
        with self.assertRaises(dbus.DBusException) as e:
            c.object.Decrypt("a.ivc", "b", dbus_interface=INTERFACE, signature="ss")
        self.assertEqual(e.exception.get_dbus_name(), "org.freedesktop.DBus.Error.InvalidArgs")

    # ---- properties ------------------------------------------------------------------------

    def test_properties_read_their_types_and_refuse_others(self):
        c = self.client()
        everything = c.properties.GetAll(INTERFACE)
        self.assertEqual(sorted(everything), sorted([
            "CompressData", "DecryptDeleteSource", "DecryptFolder", "EncryptDeleteSource",
            "EncryptFolder", "NoGUI", "SendMail", "PasswordLogEnabled", "PasswordLogComment",
            "EncryptAlgorithm"]))
        self.assertIsInstance(everything["NoGUI"], dbus.Boolean)
        self.assertIsInstance(everything["EncryptFolder"], dbus.String)
        self.assertIsInstance(everything["EncryptAlgorithm"], dbus.Int32)
        accepted = [
            ("NoGUI", dbus.Int32(-1), True), ("NoGUI", dbus.Byte(0), False),
            ("SendMail", dbus.UInt64(3), True), ("SendMail", dbus.Boolean(False), False),
            ("PasswordLogEnabled", dbus.Int16(1), True),
            ("PasswordLogComment", "for the auditors", "for the auditors"),
            ("EncryptAlgorithm", dbus.Int16(2), 2), ("EncryptAlgorithm", dbus.UInt32(1), 1),
            ("EncryptAlgorithm", dbus.Int32(7), 2), ("EncryptAlgorithm", dbus.Boolean(True), 1),
        ]
        for name, value, read in accepted:
            with self.subTest(name=name, value=repr(value)):
                c.set(name, value)
                self.assertEqual(c.get(name), read)
        refused = [("NoGUI", "yes"), ("NoGUI", dbus.Double(1.0)), ("EncryptFolder", True),
                   ("EncryptAlgorithm", dbus.Int64(1)), ("EncryptAlgorithm", dbus.Byte(1)),
                   ("EncryptAlgorithm", "1"), ("DecryptFolder", dbus.Array([], signature="s"))]
        for name, value in refused:
            with self.subTest(name=name, value=repr(value)):
                before = c.get(name)
                with self.assertRaises(dbus.DBusException) as e:
                    c.set(name, value)
                self.assertEqual(e.exception.get_dbus_name(),
                                 "org.freedesktop.DBus.Error.InvalidArgs")
                self.assertEqual(c.get(name), before)
        with self.assertRaises(dbus.DBusException):
            c.get("Password")

    def test_two_objects_keep_their_own_settings(self):
        text = self.file("in/text.txt", b"the same line again\n" * 20000)
        packed, plain = self.client(), self.client()
        packed.set("CompressData", True)
        plain.set("CompressData", False)
        packed.set("EncryptAlgorithm", dbus.Int32(1))
        plain.set("EncryptAlgorithm", dbus.Int32(2))
        self.assertEqual((packed.get("EncryptAlgorithm"), plain.get("EncryptAlgorithm")), (1, 2))
        self.assertTrue(packed.call("Encrypt", self.path("p.ivc"), text, "pw", "", ""))
        self.assertTrue(plain.call("Encrypt", self.path("q.ivc"), text, "pw", "", ""))
        self.assertLess(os.path.getsize(self.path("p.ivc")) * 10,
                        os.path.getsize(self.path("q.ivc")))
        self.assertEqual(self.decrypted_by_cli(self.path("p.ivc"), "pw"),
                         self.decrypted_by_cli(self.path("q.ivc"), "pw"))

    # ---- operations ------------------------------------------------------------------------

    def test_archives_pass_between_service_and_command_line(self):
        a = self.file("in/a.txt", b"from the command line")
        archive = self.path("cli.ivc")
        r = sealcase("-n", "-e" + archive, "-ppass word", a)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        c = self.client()
        c.set("DecryptFolder", self.path("out"))
        self.assertTrue(c.call("Decrypt", archive, OMITTED, "pass word"), c.error())
        with open(self.path("out/a.txt"), "rb") as f:
            self.assertEqual(f.read(), b"from the command line")
        b = self.file("in/b.txt", b"from the service")
        self.assertTrue(c.call("Encrypt", self.path("svc"), b, "pass word", "", ""), c.error())
        self.assertEqual(self.decrypted_by_cli(self.path("svc.ivc"), "pass word"),
                         {"b.txt": b"from the service"})
        # Self-extractors are .run files.
        self.assertTrue(c.call("CreateSFX", self.path("sfx.exe"), b, "pass word", "", ""),
                        c.error())
        self.assertTrue(os.access(self.path("sfx.run"), os.X_OK))
        self.assertFalse(os.path.exists(self.path("sfx.exe")))

    def test_remove_and_select_entries(self):
        files = [self.file("in/a.txt", b"a"), self.file("in/sub/b.txt", b"b")]
        archive = self.path("r.ivc")
        c = self.client()
        self.assertTrue(c.call("Encrypt", archive, [files[0], self.path("in/sub")], "pw", "", ""))
        c.set("DecryptFolder", self.path("sel"))
        self.assertTrue(c.call("Decrypt", archive, "sub/b.txt", "pw"), c.error())
        self.assertEqual(os.listdir(self.path("sel")), ["sub"])
        # An added file replaces the entry of its name.
        self.assertTrue(c.call("AddFiles", archive, self.file("again/a.txt", b"new"), "pw", "", ""))
        self.assertTrue(c.call("RemoveFiles", archive, ["SUB/B.txt"], "pw"), c.error())
        self.assertEqual(self.decrypted_by_cli(archive, "pw"), {"a.txt": b"new"})

    def test_wrong_password_waits_before_the_reply_and_the_bus_stays_free(self):
        archive = self.path("w.ivc")
        slow, other = self.client(), self.client()
        self.assertTrue(slow.call("Encrypt", archive, self.file("in/a.txt"), "right", "", ""))
        started = time.monotonic()
        pending = slow.start("Decrypt", archive, OMITTED, "wrong")
        # While the wait is served, the service answers everybody.
        third = self.client()
        third.set("SendMail", False)
        self.assertTrue(other.call("Encrypt", self.path("x.ivc"), self.file("in/x"), "pw", "", ""))
        self.assertFalse(pending.done, "the reply came before the wrong-password wait")
        self.assertTrue(spin_until(lambda: pending.done))
        self.assertIsNone(pending.error)
        self.assertFalse(pending.result)
        self.assertGreaterEqual(time.monotonic() - started, 2.0)
        self.assertIn("password", slow.error().lower())

    def test_progress_signals_name_the_work_and_never_the_password(self):
        c = self.client()
        f = self.file("in/progress.txt", os.urandom(3 << 20))
        pending = c.start("Encrypt", self.path("p.ivc"), f, "unguessable-secret", "", "")
        self.assertTrue(spin_until(lambda: pending.done))
        self.assertTrue(pending.result, c.error())
        spin_until(lambda: False, 0.2)  # signals sent before the reply have arrived
        self.assertTrue(c.signals)
        self.assertTrue(all(0 <= p <= 1000 for p, _ in c.signals))
        self.assertTrue(any("progress.txt" in a for _, a in c.signals), c.signals)
        self.assertFalse(any("unguessable" in a for _, a in c.signals))

    def test_cancel_ends_the_running_call_and_rolls_back(self):
        big = self.big_file("in/big.bin")
        small = self.file("in/small.txt")
        archive = self.path("c.ivc")
        c = self.client()
        c.set("CompressData", True)
        self.assertTrue(c.call("Encrypt", archive, small, "pw", "", ""))
        with open(archive, "rb") as f:
            before = f.read()
        for method, target in (("AddFiles", archive), ("Encrypt", self.path("new.ivc"))):
            with self.subTest(method):
                c.signals.clear()
                pending = c.start(method, target, big, "pw", OMITTED, OMITTED)
                self.assertTrue(spin_until(lambda: any("big.bin" in a for _, a in c.signals)))
                c.archive.Cancel()
                self.assertTrue(spin_until(lambda: pending.done))
                self.assertFalse(pending.result)
                self.assertEqual(c.error(), CANCELLED)
        with open(archive, "rb") as f:
            self.assertEqual(f.read(), before)
        self.assertFalse(os.path.exists(self.path("new.ivc")))
        self.assertEqual(sorted(os.listdir(self.dir)), ["c.ivc", "in"])

    def test_a_client_leaving_mid_call_cancels_it_and_rolls_back(self):
        big = self.big_file("in/big.bin")
        archive = self.path("d.ivc")
        leaving = self.client()
        self.assertTrue(leaving.call("Encrypt", archive, self.file("in/s.txt"), "pw", "", ""))
        leaving.start("AddFiles", archive, big, "pw", OMITTED, OMITTED)
        self.assertTrue(spin_until(lambda: any("big.bin" in a for _, a in leaving.signals)))
        leaving.close()
        self.clients.remove(leaving)
        # The archive is free again once the update has rolled back.
        other = self.client()
        end = time.monotonic() + 60
        while not other.call("AddFiles", archive, self.file("in/t.txt"), "pw", "", ""):
            self.assertLess(time.monotonic(), end, other.error())
            time.sleep(0.1)
        self.assertEqual(self.decrypted_by_cli(archive, "pw"),
                         {"s.txt": b"content\n", "t.txt": b"content\n"})

    def test_release_during_a_call_lets_it_finish(self):
        big = self.big_file("in/big.bin", 8)
        c = self.client()
        pending = c.start("Encrypt", self.path("rel.ivc"), big, "pw", "", "")
        self.assertTrue(spin_until(lambda: bool(c.signals)))
        c.archive.Release()
        with self.assertRaises(dbus.DBusException):
            c.archive.GetErrorText()
        self.assertTrue(spin_until(lambda: pending.done))
        self.assertTrue(pending.result)
        with open(big, "rb") as f:
            self.assertEqual(self.decrypted_by_cli(self.path("rel.ivc"), "pw"),
                             {"big.bin": f.read()})
        # The service goes on serving.
        self.assertTrue(self.client().call("Encrypt", self.path("after.ivc"), big, "pw", "", ""))

    def test_calls_of_one_object_run_in_turn(self):
        big = self.big_file("in/big.bin", 8)
        c = self.client()
        first = c.start("Encrypt", self.path("one.ivc"), big, "pw", "", "")
        second = c.start("Encrypt", self.path("two.ivc"), self.file("in/s.txt"), "pw", "", "")
        self.assertTrue(spin_until(lambda: first.done and second.done))
        self.assertLess(first.order, second.order, "the small call overtook the big one")
        self.assertTrue(first.result and second.result, c.error())

    def test_a_damaged_archive_is_worded_as_on_the_command_line(self):
        archive = self.file("damaged.ivc", b"Ironvault? no, " + os.urandom(4000))
        r = sealcase("-n", "-d" + archive, "-o" + self.path("cli"), "-ppw")
        self.assertNotEqual(r.returncode, 0)
        c = self.client()
        c.set("DecryptFolder", self.path("svc"))
        self.assertFalse(c.call("Decrypt", archive, OMITTED, "pw"))
        # The command line names the archive in front of the same text.
        self.assertEqual("sealcase: " + archive + ": " + c.error() + "\n", r.stderr)
        self.assertTrue(c.call("Encrypt", self.path("fine.ivc"), self.file("in/a"), "pw", "", ""))

    def test_two_clients_updating_one_archive(self):
        big = self.big_file("in/big.bin", 8)
        archive = self.path("same.ivc")
        first, second = self.client(), self.client()
        self.assertTrue(first.call("Encrypt", archive, self.file("in/a.txt"), "pw", "", ""))
        pending = first.start("AddFiles", archive, big, "pw", OMITTED, OMITTED)
        self.assertTrue(spin_until(lambda: any("big.bin" in a for _, a in first.signals)))
        self.assertFalse(second.call("AddFiles", archive, self.file("in/b.txt"), "pw", "", ""))
        self.assertIn("in use", second.error())
        self.assertTrue(spin_until(lambda: pending.done))
        self.assertTrue(pending.result, first.error())
        self.assertEqual(sorted(self.decrypted_by_cli(archive, "pw")), ["a.txt", "big.bin"])

    # ---- the documentation -----------------------------------------------------------------

    def test_introspection_matches_the_documented_interface(self):
        with open(os.path.join(SOURCE, "docs", "automation.md"), encoding="utf-8") as f:
            doc = f.read()
        documented = ET.fromstring(re.search(r"```xml\n(.*?)```", doc, re.S).group(1))
        c = self.client()
        served = {}
        for path in (FACTORY, c.path):
            xml = c.bus.get_object(NAME, path).Introspect(
                dbus_interface="org.freedesktop.DBus.Introspectable")
            for interface in ET.fromstring(str(xml)).iter("interface"):
                if interface.get("name").startswith("Sealedchamber."):
                    served[interface.get("name")] = interface

        def canonical(element):
            return (element.tag, tuple(sorted(element.attrib.items())),
                    tuple(canonical(child) for child in element))

        def shape(interface):
            return sorted(canonical(member) for member in interface)

        self.assertEqual(sorted(served), ["Sealedchamber.Archive", "Sealedchamber.ArchiveFactory"])
        for interface in documented.iter("interface"):
            self.assertEqual(shape(interface), shape(served.pop(interface.get("name"))))
        self.assertEqual(served, {})

    def test_documented_examples_run_as_written(self):
        with open(os.path.join(SOURCE, "docs", "automation.md"), encoding="utf-8") as f:
            doc = f.read()
        for name in ("gdbus_example.sh", "python_example.py", "qtdbus_example.cpp"):
            with open(os.path.join(EXAMPLES, name), encoding="utf-8") as f:
                self.assertIn(f.read(), doc, name + " differs from docs/automation.md")

        r = subprocess.run(["sh", os.path.join(EXAMPLES, "gdbus_example.sh")],
                           capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("Create(out o Object);", r.stdout)
        self.assertRegex(r.stdout, r"created /Sealedchamber/Archive/\d+\n")

        folder = self.path("letters")
        for name in ("report.txt", "notes.txt", "photo.txt"):
            self.file("letters/" + name, name.encode())
        r = subprocess.run([sys.executable, os.path.join(EXAMPLES, "python_example.py"), folder],
                           capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, "refused: %s\nalgorithm 2\n" % PASSWORD_TYPE)
        for name in ("report.txt", "notes.txt", "photo.txt"):
            with open(os.path.join(folder, "out", name), "rb") as f:
                self.assertEqual(f.read(), name.encode())

        target = self.path("qt.ivc")
        r = subprocess.run([QTDBUS_EXAMPLE, target, self.file("in/qt.txt", b"qt"), "pw"],
                           capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.decrypted_by_cli(target, "pw"), {"qt.txt": b"qt"})
        r = subprocess.run([QTDBUS_EXAMPLE, target, self.path("in/none.txt"), "pw"],
                           capture_output=True, text=True)
        self.assertEqual(r.returncode, 1)
        self.assertIn("none.txt", r.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
