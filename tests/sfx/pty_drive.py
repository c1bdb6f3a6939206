#!/usr/bin/env python3
"""Runs a program on a pseudo-terminal and answers its prompts.

    pty_drive.py LOG PROGRAM [EXPECT ANSWER]...

Waits for each EXPECT text in the output and then types ANSWER (backslash escapes such as \\n
are understood). An ANSWER of "<TERM>" sends SIGTERM instead, "<STAT>" prints the modes of the
temporary payload under $TMPDIR and the program's core size limit to the log. Everything the
program wrote goes to LOG; the exit status is the program's (128 + signal when a signal ended
it), 124 when a prompt never came.
"""
import os
import pty
import select
import signal
import stat
import sys
import time

log_path, program, *steps = sys.argv[1:]
pid, fd = pty.fork()
if pid == 0:
    os.execv(program, [program])

out = b""


def pump(timeout):
    global out
    r, _, _ = select.select([fd], [], [], timeout)
    if not r:
        return True
    try:
        data = os.read(fd, 4096)
    except OSError:
        return False
    if not data:
        return False
    out += data
    return True


def wait_for(text, seconds=60):
    end = time.time() + seconds
    start = len(out)
    while text.encode() not in out[wait_for.seen:]:
        if time.time() > end or not pump(0.2):
            if text.encode() in out[wait_for.seen:]:
                break
            return False
    wait_for.seen = out.index(text.encode(), wait_for.seen) + len(text.encode())
    return True


wait_for.seen = 0
status = None
for expect, answer in zip(steps[0::2], steps[1::2]):
    if not wait_for(expect):
        os.kill(pid, signal.SIGKILL)
        status = 124
        break
    if answer == "<TERM>":
        os.kill(pid, signal.SIGTERM)
    elif answer == "<STAT>":
        tmp = os.environ.get("TMPDIR", "/tmp")
        for name in os.listdir(tmp):
            if name.startswith("sealsfx-"):
                folder = os.path.join(tmp, name)
                out += b"\nSTAT folder %o\n" % stat.S_IMODE(os.stat(folder).st_mode)
                for f in os.listdir(folder):
                    out += b"STAT file %o\n" % stat.S_IMODE(os.stat(os.path.join(folder, f)).st_mode)
        # The core size limit the program runs with (soft and hard).
        with open("/proc/%d/limits" % pid) as limits:
            for line in limits:
                if line.startswith("Max core file size"):
                    out += b"STAT core %s %s\n" % tuple(w.encode() for w in line.split()[4:6])
    else:
        time.sleep(0.2)
        os.write(fd, answer.encode().decode("unicode_escape").encode("latin-1"))

end = time.time() + 120
while time.time() < end and pump(0.5):
    pass
_, code = os.waitpid(pid, 0)
if status is None:
    status = os.WEXITSTATUS(code) if os.WIFEXITED(code) else 128 + os.WTERMSIG(code)
with open(log_path, "wb") as f:
    f.write(out)
sys.exit(status)
