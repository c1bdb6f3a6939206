#!/usr/bin/env python3
"""Runs a program on a pseudo-terminal of a given width and keeps what it wrote.

    pty_stderr.py LOG COLUMNS [--int-after TEXT] -- PROGRAM [ARG]...

Standard input, output and error are the terminal. With --int-after, SIGINT is sent (as Ctrl-C
would) once TEXT has appeared in the output. The exit status is the program's (128 + signal
when a signal ended it), 124 when it did not end within two minutes.
"""
import fcntl
import os
import pty
import select
import signal
import struct
import sys
import termios
import time

args = sys.argv[1:]
log_path, columns = args[0], int(args[1])
args = args[2:]
interrupt_after = None
if args[0] == "--int-after":
    interrupt_after = args[1].encode()
    args = args[2:]
assert args[0] == "--"
program = args[1:]

pid, fd = pty.fork()
if pid == 0:
    fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    os.execv(program[0], program)

out = b""
end = time.time() + 120
while time.time() < end:
    r, _, _ = select.select([fd], [], [], 0.2)
    if r:
        try:
            data = os.read(fd, 65536)
        except OSError:
            break
        if not data:
            break
        out += data
        if interrupt_after is not None and interrupt_after in out:
            os.kill(pid, signal.SIGINT)
            interrupt_after = None
status = 124
done, code = os.waitpid(pid, os.WNOHANG)
if done == 0 and time.time() >= end:
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
else:
    if done == 0:
        _, code = os.waitpid(pid, 0)
    status = os.WEXITSTATUS(code) if os.WIFEXITED(code) else 128 + os.WTERMSIG(code)
with open(log_path, "wb") as f:
    f.write(out)
sys.exit(status)
