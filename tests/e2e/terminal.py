"""The program on a pseudo-terminal, for the end-to-end tests that must see
what a user sees while the program waits for an answer, or that type to it
as a user does."""

import fcntl
import os
import select
import subprocess
import termios
import time
import tty

from runner import spawn


class PtyScreen:
    """What a program has shown on a pseudo-terminal, read from its master side."""

    def __init__(self, master):
        self.master = master
        self.data = b""

    def read_until(self, done, timeout):
        """Reads until done(data) holds; False when the time runs out first."""
        deadline = time.monotonic() + timeout
        while not done(self.data):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.master], [], [], left)[0]:
                return False
            try:
                chunk = os.read(self.master, 4096)
            except OSError:  # every holder of the terminal has gone
                return done(self.data)
            if not chunk:
                return done(self.data)
            self.data += chunk
        return True

    def wait_for(self, expected, timeout, since=0):
        """The output (past offset since) must come to end with expected, and
        then nothing more may arrive: the program shows it while it waits."""
        def seen(d):
            return d.endswith(expected) and (since == 0 or len(d) > since)

        if not self.read_until(seen, timeout):
            raise AssertionError("never saw %r; output so far: %r" % (expected, self.data))
        time.sleep(0.05)
        if select.select([self.master], [], [], 0)[0]:
            extra = os.read(self.master, 4096)
            raise AssertionError("output after %r before the reply: %r" % (expected, extra))

    def drain(self, seconds):
        self.read_until(lambda d: False, seconds)


def start_on_terminal(args, cwd, prefix=(), env=None, typed=False, preload=None):
    """Starts the program (under prefix, with the library preload preloaded)
    with standard output on a
    pseudo-terminal, output bytes untranslated, and standard input on a pipe.
    With typed, standard input is the terminal too, in its normal mode (lines
    edited and echoed, Ctrl-C a signal), and the program's controlling
    terminal; what a user types is then written to the PtyScreen's master.
    Returns the process and a PtyScreen of what it shows."""
    master, slave = os.openpty()
    if not typed:
        tty.setraw(slave)
    attrs = termios.tcgetattr(slave)
    attrs[1] &= ~termios.OPOST
    termios.tcsetattr(slave, termios.TCSANOW, attrs)

    def take_the_terminal():
        # A session of its own whose foreground the terminal signals.
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    p = spawn(args, prefix, preload, stdin=slave if typed else subprocess.PIPE, stdout=slave,
              stderr=subprocess.PIPE, cwd=cwd, env=env,
              preexec_fn=take_the_terminal if typed else None)
    os.close(slave)
    return p, PtyScreen(master)


def finish_on_terminal(p, screen, timeout):
    """Ends standard input of a program that start_on_terminal started and
    waits for its end (killing it when it outlives timeout). Returns (exit
    status, standard error)."""
    try:
        if p.stdin is not None:
            p.stdin.close()
        status = p.wait(timeout=timeout)
        screen.drain(0.2)
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()
        os.close(screen.master)
    err = p.stderr.read()
    p.stderr.close()
    return status, err


def terminal_session(args, answers, cwd, timeout=10.0, prefix=()):
    """Runs the program on a terminal as start_on_terminal does. answers is a
    list of (expected, reply): the output so far must end with expected before
    the program is sent reply, which proves the text was visible while it
    waited. reply may also be a function: it is called while the program
    waits (to change files under it, say) and returns the bytes to send.
    Returns (output, status, stderr)."""
    p, screen = start_on_terminal(args, cwd, prefix)
    try:
        for expected, reply in answers:
            screen.wait_for(expected, timeout)
            if callable(reply):
                reply = reply()
            p.stdin.write(reply)
            p.stdin.flush()
    except BaseException:
        p.kill()
        finish_on_terminal(p, screen, timeout)
        raise
    status, err = finish_on_terminal(p, screen, timeout)
    return screen.data, status, err
