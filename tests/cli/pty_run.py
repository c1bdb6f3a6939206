#!/usr/bin/env python3
"""Runs a program on a pseudo-terminal (its controlling terminal) and answers its prompts.

    pty_run.py LOG [EXPECT ANSWER]... -- PROGRAM [ARGUMENT]...

Waits for each EXPECT text in what the program writes and then types ANSWER (backslash escapes
such as \\n are understood; "<INT>" sends SIGINT instead, "<EOF>" ends the input with Ctrl-D).
Everything the program wrote to the terminal goes to LOG; standard output stays the caller's.
The exit status is the program's (128 + signal when a signal ended it), 124 when a prompt never
came.
"""
import os
import pty
import select
import signal
import sys
import time

args = sys.argv[1:]
split = args.index("--")
log_path, steps, command = args[0], args[1:split], args[split + 1:]
stdout_fd = os.dup(1)
pid, fd = pty.fork()
if pid == 0:
    # The program's standard output stays where the caller sent it (listings, JSON).
    os.dup2(stdout_fd, 1)
    os.execv(command[0], command)
os.close(stdout_fd)

out = b""
seen = 0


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
    global seen
    want = text.encode()
    end = time.time() + seconds
    while want not in out[seen:]:
        if time.time() > end or not pump(0.1):
            if want in out[seen:]:
                break
            return False
    seen = out.index(want, seen) + len(want)
    return True


status = None
for expect, answer in zip(steps[0::2], steps[1::2]):
    if not wait_for(expect):
        os.kill(pid, signal.SIGKILL)
        status = 124
        break
    time.sleep(0.1)
    if answer == "<INT>":
        os.kill(pid, signal.SIGINT)
    elif answer == "<EOF>":
        os.write(fd, b"\x04")
    else:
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
