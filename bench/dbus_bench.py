#!/usr/bin/python3
"""Timings of dbus_bench.sh (run by it on a private session bus): SEALCASE WORKDIR REPEAT."""
import os
import statistics
import subprocess
import sys
import time

import dbus

SEALCASE, WORK, REPEAT = sys.argv[1], sys.argv[2], int(sys.argv[3])
NAME, FACTORY = "Sealedchamber.Archive", "/Sealedchamber/Archive"
PASSWORD = "bench-dbus-password"
OMITTED = dbus.Array([], signature="s")

source = os.path.join(WORK, "small.txt")
with open(source, "wb") as f:
    f.write(os.urandom(4096))
with open(source, "rb") as f:
    original = f.read()


def check(folder):
    with open(os.path.join(folder, "small.txt"), "rb") as f:
        if f.read() != original:
            sys.exit("decrypted content differs")


def report(label, seconds):
    ms = [s * 1000 for s in seconds]
    print("%-44s median %8.1f ms   fastest %8.1f ms" % (label, statistics.median(ms), min(ms)))


def service_running(bus):
    daemon = bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
    return bool(daemon.NameHasOwner(NAME, dbus_interface="org.freedesktop.DBus"))


bus = dbus.SessionBus()

# Activation: the service is not running; the first call starts it.
activation = []
for _ in range(REPEAT):
    while service_running(bus):
        time.sleep(0.02)
    client = dbus.bus.BusConnection(os.environ["DBUS_SESSION_BUS_ADDRESS"])
    start = time.perf_counter()
    client.call_blocking(NAME, FACTORY, "Sealedchamber.ArchiveFactory", "Create", "", [])
    activation.append(time.perf_counter() - start)
    client.close()

# One object on a running service, calls as a script makes them.
path = bus.get_object(NAME, FACTORY).Create(dbus_interface="Sealedchamber.ArchiveFactory")
archive = dbus.Interface(bus.get_object(NAME, path), "Sealedchamber.Archive")
properties = dbus.Interface(bus.get_object(NAME, path), "org.freedesktop.DBus.Properties")
encrypt, decrypt = [], []
for i in range(REPEAT):
    target = os.path.join(WORK, "svc%d.ivc" % i)
    out = os.path.join(WORK, "svc%d" % i)
    properties.Set("Sealedchamber.Archive", "DecryptFolder", out)
    start = time.perf_counter()
    if not archive.Encrypt(target, source, PASSWORD, OMITTED, OMITTED, timeout=600):
        sys.exit(archive.GetErrorText())
    encrypt.append(time.perf_counter() - start)
    start = time.perf_counter()
    if not archive.Decrypt(target, OMITTED, PASSWORD, timeout=600):
        sys.exit(archive.GetErrorText())
    decrypt.append(time.perf_counter() - start)
    check(out)
archive.Release()

cli_encrypt, cli_decrypt = [], []
env = dict(os.environ, SEALCASE_PASSWORD=PASSWORD)
for i in range(REPEAT):
    target = os.path.join(WORK, "cli%d.ivc" % i)
    out = os.path.join(WORK, "cli%d" % i)
    start = time.perf_counter()
    subprocess.run([SEALCASE, "-n", "-e" + target, source], env=env, check=True)
    cli_encrypt.append(time.perf_counter() - start)
    start = time.perf_counter()
    subprocess.run([SEALCASE, "-n", "-d" + target, "-o" + out], env=env, check=True)
    cli_decrypt.append(time.perf_counter() - start)
    check(out)

print("runs: %d each; one file of 4 KiB, the settings' default algorithm" % REPEAT)
report("activation until Create() answers", activation)
report("Encrypt on a running service", encrypt)
report("sealcase -n -e (a process per run)", cli_encrypt)
report("Decrypt on a running service", decrypt)
report("sealcase -n -d (a process per run)", cli_decrypt)
