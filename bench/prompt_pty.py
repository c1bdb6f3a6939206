#!/usr/bin/env python3
"""Runs a program on a pseudo-terminal, types a password at each prompt after a think time and
prints how long the user then waits.

    prompt_pty.py THINK PHASE PASSWORD PROMPT... -- PROGRAM [ARGUMENT]...

The program starts when the wall clock's fraction of a second is PHASE (0 to 1; "-" starts at
once), since how long the random generator's warm-up runs depends on where in the second it
begins. For each PROMPT text, in order: waits until the program has written it, waits THINK seconds (the
user reading and typing) and types PASSWORD and Enter. Prints one line of seconds:
"START_TO_EXIT FIRST_ANSWER_TO_EXIT LAST_ANSWER_TO_EXIT". Exits with the program's status (128 +
signal when a signal ended it), 124 when a prompt never came; what the program wrote to the
terminal goes to standard error when it did not end with status 0.
"""
import os
import pty
import select
import signal
import sys
import time

args = sys.argv[1:]
split = args.index("--")
think, phase, password = float(args[0]), args[1], args[2]
prompts, command = args[3:split], args[split + 1:]
if not prompts or not command:
    sys.exit("prompt_pty.py: needs at least one PROMPT and a PROGRAM")
if phase != "-":
    time.sleep((float(phase) - time.time()) % 1.0)
start = time.monotonic()
pid, fd = pty.fork()
if pid == 0:
    os.execv(command[0], command)

out = b""
seen = 0


def pump(timeout):
    """Reads what the program wrote; False once it has closed the terminal."""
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
    end = time.monotonic() + seconds
    while want not in out[seen:]:
        if time.monotonic() > end or not pump(0.05):
            if want in out[seen:]:
                break
            return False
    seen = out.index(want, seen) + len(want)
    return True


answers = []
status = None
for prompt in prompts:
    if not wait_for(prompt):
        os.kill(pid, signal.SIGKILL)
        status = 124
        break
    time.sleep(think)
    os.write(fd, password.encode() + b"\r")
    answers.append(time.monotonic())

while pump(5):
    pass
_, code = os.waitpid(pid, 0)
exited = time.monotonic()
if status is None:
    status = os.WEXITSTATUS(code) if os.WIFEXITED(code) else 128 + os.WTERMSIG(code)
if status != 0:
    sys.stderr.buffer.write(out)
    sys.exit(status)
print("%.3f %.3f %.3f" % (exited - start, exited - answers[0], exited - answers[-1]))
