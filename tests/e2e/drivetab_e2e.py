"""Shared helpers for the end-to-end tests: they run the built program the way
a user does, with an image in a temporary directory and answers on standard
input, and compare the exact bytes of what it shows and saves."""

import os
import select
import shutil
import subprocess
import tempfile
import termios
import time
import tty
import unittest
from dataclasses import dataclass

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
DRIVETAB = os.environ.get("DRIVETAB", os.path.join(ROOT, "build", "drivetab"))
SAMPLE = os.environ.get("DRIVETAB_SAMPLE", os.path.join(ROOT, "build", "drivetab-sample-image"))
SANITIZED = os.environ.get("DRIVETAB_SANITIZED", "0") in ("1", "ON", "TRUE", "true")

# Drops to an unprivileged user for one run (the tests run as root in CI).
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]

RULE = b"-" * 79 + b"\n"
PROMPT = b"Enter Number to change or (S)ave, (Q)uit: "


@dataclass
class Result:
    stdout: bytes
    stderr: bytes
    status: int  # the exit status, or minus the signal number


def make_image(path, *options):
    """Writes a sample image with the project's generator and returns its bytes."""
    subprocess.run([SAMPLE, *options, path], check=True, stdin=subprocess.DEVNULL)
    with open(path, "rb") as f:
        return f.read()


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def write_file(path, data):
    with open(path, "wb") as f:
        f.write(data)


def run(args, stdin=b"", cwd=None, prefix=(), env=None, program=None, **kwargs):
    """Runs drivetab with args and the bytes stdin on standard input.
    stdin may also be an open file object or descriptor."""
    cmd = [*prefix, program or DRIVETAB, *args]
    if isinstance(stdin, (bytes, bytearray)):
        p = subprocess.run(cmd, input=bytes(stdin), capture_output=True, cwd=cwd, env=env,
                           timeout=60, **kwargs)
    else:
        p = subprocess.run(cmd, stdin=stdin, capture_output=True, cwd=cwd, env=env,
                           timeout=60, **kwargs)
    return Result(p.stdout, p.stderr, p.returncode)


def report_pattern(code, chain_lines=None):
    """A regular expression (bytes) for a failure report with code."""
    import re
    loc = rb"\$([0-9A-F]{8})"
    chain = rb"(?:  \$[0-9A-F]{8}\n)" + (b"*" if chain_lines is None else b"{%d}" % chain_lines)
    return re.compile(rb"Runtime error " + str(code).encode() + rb" at " + loc + rb"\n  \$\1\n"
                      + chain + rb"\n\Z")


class Case(unittest.TestCase):
    """A test case with a fresh temporary directory (mode 755, so an
    unprivileged user can reach it) and checks shared by the suites."""

    def setUp(self):
        base = os.environ.get("DRIVETAB_TEST_TMP", "/tmp")
        self.dir = tempfile.mkdtemp(prefix="drivetab-e2e-", dir=base)
        os.chmod(self.dir, 0o755)
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def image(self, name="karvo.7700", *options):
        return make_image(self.path(name), *options)

    def run_ok(self, args, stdin=b"", cwd=None, **kwargs):
        """Runs the program and checks that standard error stayed empty."""
        r = run(args, stdin, cwd=cwd if cwd is not None else self.dir, **kwargs)
        self.assertEqual(b"", r.stderr, "the program wrote to standard error")
        return r

    def assertReport(self, tail, code, lead=b""):
        """tail must be lead followed directly by a failure report for code."""
        self.assertTrue(tail.startswith(lead), tail)
        self.assertRegex(tail[len(lead):], report_pattern(code))

    def assertFiles(self, expected):
        """The directory must hold exactly the files of expected (name -> bytes)."""
        names = sorted(os.listdir(self.dir))
        self.assertEqual(sorted(expected), names)
        for name, data in expected.items():
            self.assertEqual(data, read_file(self.path(name)), name)


def terminal_session(args, answers, cwd, timeout=10.0):
    """Runs the program with standard output on a pseudo-terminal (raw mode, so
    bytes arrive untranslated) and standard input on a pipe. answers is a list
    of (expected, reply): the output so far must end with expected before the
    program is sent reply, which proves the text was visible while it waited.
    reply may also be a function: it is called while the program waits (to
    change files under it, say) and returns the bytes to send.
    Returns (output, status, stderr)."""
    master, slave = os.openpty()
    tty.setraw(slave)
    attrs = termios.tcgetattr(slave)
    attrs[1] &= ~termios.OPOST
    termios.tcsetattr(slave, termios.TCSANOW, attrs)
    p = subprocess.Popen([DRIVETAB, *args], stdin=subprocess.PIPE, stdout=slave,
                         stderr=subprocess.PIPE, cwd=cwd)
    os.close(slave)
    out = b""

    def read_until(pred, deadline):
        nonlocal out
        while not pred(out):
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            ready, _, _ = select.select([master], [], [], left)
            if ready:
                try:
                    chunk = os.read(master, 4096)
                except OSError:
                    return pred(out)
                if not chunk:
                    return pred(out)
                out += chunk
        return True

    try:
        for expected, reply in answers:
            if not read_until(lambda o: o.endswith(expected), time.monotonic() + timeout):
                raise AssertionError("never saw %r; output so far: %r" % (expected, out))
            # The program now waits: nothing more may arrive before the reply.
            time.sleep(0.05)
            if select.select([master], [], [], 0)[0]:
                extra = os.read(master, 4096)
                raise AssertionError("output after %r before the reply: %r" % (expected, extra))
            if callable(reply):
                reply = reply()
            p.stdin.write(reply)
            p.stdin.flush()
        p.stdin.close()
        status = p.wait(timeout=timeout)
        read_until(lambda o: False, time.monotonic() + 0.2)
    finally:
        if p.poll() is None:
            p.kill()
        os.close(master)
    err = p.stderr.read()
    p.stderr.close()
    return out, status, err
