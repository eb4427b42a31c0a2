"""Running the built program for the end-to-end tests, the way a user does:
with an image in a temporary directory and answers on standard input, on the
host it was built for (through the emulator there), as the unprivileged user
where a test needs a refused permission, and under the fault library. Case is
the test case that the suites share."""

import atexit
import functools
import os
import re
import resource
import shlex
import shutil
import subprocess
import tempfile
import unittest
from dataclasses import dataclass

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
DRIVETAB = os.environ.get("DRIVETAB", os.path.join(ROOT, "build", "drivetab"))
SAMPLE = os.environ.get("DRIVETAB_SAMPLE", os.path.join(ROOT, "build", "drivetab-sample-image"))
SANITIZED = os.environ.get("DRIVETAB_SANITIZED", "0") in ("1", "ON", "TRUE", "true")
# The command that runs a program built for another host (qemu-user with its
# options), or nothing on the native host. Tests that watch the program's
# requests with strace, or that signal it, run on the native host only.
EMULATOR = shlex.split(os.environ.get("DRIVETAB_EMULATOR", ""))
EMULATED = bool(EMULATOR)
# addr2line of binutils for the program's host.
ADDR2LINE = os.environ.get("DRIVETAB_ADDR2LINE", "addr2line")
# nm of binutils for the program's host.
NM = os.environ.get("DRIVETAB_NM", "nm")

# Drops to an unprivileged user for one run (the tests run as root in CI).
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]

# The fault library (tests/faults/shim.c) that a build makes beside the program.
BUILD = os.environ.get("DRIVETAB_BUILD", os.path.dirname(DRIVETAB))
SHIM = os.path.join(BUILD, "libdrivetab_faultshim.so")

# No run of the program leaves a core file, not even one ended by SIGQUIT:
# every process the tests start inherits this limit.
resource.setrlimit(resource.RLIMIT_CORE, (0, resource.getrlimit(resource.RLIMIT_CORE)[1]))


@dataclass
class Result:
    stdout: bytes
    stderr: bytes
    status: int  # the exit status, or minus the signal number


def program_command(program=None, preload=None):
    """The command that starts program (drivetab by default) on the host it
    was built for: through the emulator when there is one. preload is a
    library built for that host to preload into the program. It is handed to
    the program alone: in the environment of the host's own programs that
    start it, their loader would try to load another host's library."""
    command = list(EMULATOR)
    if preload is not None:
        command += ["-E", "LD_PRELOAD=" + preload] if EMULATED else ["env", "LD_PRELOAD=" + preload]
    return command + [program or DRIVETAB]


@functools.cache
def launcher():
    """One program file that runs drivetab with the arguments it is given, for
    a shell script or a link: drivetab itself, or under an emulator a script
    (that an unprivileged user may run too) that starts it through the
    emulator."""
    if not EMULATED:
        return DRIVETAB
    directory = tempfile.mkdtemp(prefix="drivetab-launcher-",
                                 dir=os.environ.get("DRIVETAB_TEST_TMP", "/tmp"))
    os.chmod(directory, 0o755)
    atexit.register(shutil.rmtree, directory, ignore_errors=True)
    path = os.path.join(directory, "drivetab")
    write_file(path, b'#!/bin/sh\nexec %s "$@"\n' % shlex.join(program_command()).encode())
    os.chmod(path, 0o755)
    return path


def drops_privileges(prefix):
    """Whether a command prefix runs the program as the unprivileged user."""
    return list(prefix[:len(NOBODY)]) == NOBODY


@functools.cache
def reachable_copy(path):
    """A copy of the program file at path in a directory of mode 0755 of its
    own, for a run as the unprivileged user: the build directory may lie in a
    checkout that only its owner can enter (a private home, or a directory
    that mktemp -d made), and the user must reach the program itself, not
    only the emulator or setpriv that starts it."""
    directory = tempfile.mkdtemp(prefix="drivetab-reachable-",
                                 dir=os.environ.get("DRIVETAB_TEST_TMP", "/tmp"))
    os.chmod(directory, 0o755)
    atexit.register(shutil.rmtree, directory, ignore_errors=True)
    copy = os.path.join(directory, os.path.basename(path))
    shutil.copyfile(path, copy)
    os.chmod(copy, 0o755)
    return copy


def make_image(path, *options):
    """Writes a sample image with the project's generator and returns its bytes."""
    subprocess.run([*program_command(SAMPLE), *options, path], check=True,
                   stdin=subprocess.DEVNULL)
    with open(path, "rb") as f:
        return f.read()


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def write_file(path, data):
    with open(path, "wb") as f:
        f.write(data)


def reachable_command(prefix, program=None, preload=None):
    """program_command, with the program and the preloaded library copied
    where the unprivileged user reaches them when prefix drops to that user."""
    if drops_privileges(prefix):
        program = reachable_copy(program or DRIVETAB)
        preload = preload and reachable_copy(preload)
    return program_command(program, preload)


def run(args, stdin=b"", cwd=None, prefix=(), env=None, program=None, preload=None, timeout=60,
        **kwargs):
    """Runs drivetab (or program) with args and the bytes stdin on standard
    input, after the command prefix, with the library preload preloaded
    (see program_command). stdin may also be an open file object or
    descriptor."""
    cmd = [*prefix, *reachable_command(prefix, program, preload), *args]
    if isinstance(stdin, (bytes, bytearray)):
        p = subprocess.run(cmd, input=bytes(stdin), capture_output=True, cwd=cwd, env=env,
                           timeout=timeout, **kwargs)
    else:
        p = subprocess.run(cmd, stdin=stdin, capture_output=True, cwd=cwd, env=env,
                           timeout=timeout, **kwargs)
    return Result(p.stdout, p.stderr, p.returncode)


def spawn(args, prefix=(), preload=None, **kwargs):
    """Starts drivetab with args (under prefix, through the emulator where
    there is one, with the library preload preloaded) as subprocess.Popen
    does, for tests that must watch the process while it runs."""
    return subprocess.Popen([*prefix, *reachable_command(prefix, None, preload), *args], **kwargs)


def shim_env(log, **settings):
    """The environment of a run under the fault library (which the run
    preloads with preload=SHIM), logging to log. settings are its
    DRIVETAB_FAULT_ variables without the prefix, in lower case (at=3,
    errno=5, short=1, signal=2, delay_ms=500, no_unnamed=1); None leaves one
    unset."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("DRIVETAB_FAULT_")}
    # AddressSanitizer otherwise refuses a library loaded ahead of it.
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"),
                                                 "verify_asan_link_order=0"]))
    env["DRIVETAB_FAULT_LOG"] = log
    for key, value in settings.items():
        if value is not None:
            env["DRIVETAB_FAULT_" + key.upper()] = str(value)
    return env


def shim_log(path):
    """The fault library's log: (number, request, outcome, value) per line,
    value the error or signal number (0 for none); [] when there is none."""
    if not os.path.exists(path):
        return []
    lines = []
    for line in read_file(path).decode().splitlines():
        n, request, outcome, *value = line.split()
        lines.append((int(n), request, outcome, int(value[0]) if value else 0))
    return lines


def waits_for_lock(pid):
    """Whether process pid waits for a lock in flock or fcntl (/proc/locks
    shows each waiter after "->")."""
    with open("/proc/locks") as f:
        for line in f:
            fields = line.split()
            if "->" in fields and fields[fields.index("->") + 4] == str(pid):
                return True
    return False


def report_pattern(code, chain_lines=None):
    """A regular expression (bytes) for a failure report with code."""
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

    def strace(self):
        """The strace program, for a test that watches the program's requests;
        the test is skipped without one, and under an emulator, whose own
        requests strace would see."""
        if EMULATED:
            self.skipTest("strace would trace the emulator's own requests")
        path = shutil.which("strace")
        if path is None:
            self.skipTest("strace is not installed")
        return path

    def read_only_prefix(self, directory):
        """A command prefix that runs the program with directory bind-mounted
        read-only, in a mount namespace of its own that ends with the run; the
        test is skipped where unshare is missing or may not mount."""
        if shutil.which("unshare") is None:
            self.skipTest("unshare is not installed")
        mount = 'mount --bind -o ro "$1" "$1"'
        probe = subprocess.run(["unshare", "-m", "sh", "-c", mount, "sh", directory],
                               stdin=subprocess.DEVNULL, capture_output=True)
        if probe.returncode != 0:
            self.skipTest("cannot mount read-only here: %r" % probe.stderr)
        return ["unshare", "-m", "sh", "-c", mount + ' && shift && exec "$@"', "sh", directory]

    def run_ok(self, args, stdin=b"", cwd=None, **kwargs):
        """Runs the program and checks that standard error stayed empty."""
        r = run(args, stdin, cwd=cwd if cwd is not None else self.dir, **kwargs)
        self.assertEqual(b"", r.stderr, "the program wrote to standard error")
        return r

    def assertReport(self, tail, code, lead=b""):
        """tail must be lead followed directly by a failure report for code,
        and nothing after it."""
        self.assertTrue(tail.startswith(lead), tail)
        self.assertIsNotNone(report_pattern(code).match(tail, len(lead)),
                             "no report for %d right after %r: %r" % (code, lead[-60:],
                                                                    tail[len(lead):][:300]))

    def assertFailed(self, result, code, lead=b""):
        """The run showed lead, then a failure report for code, and ended with
        code as its exit status."""
        self.assertReport(result.stdout, code, lead)
        self.assertEqual(code, result.status)

    def assertFiles(self, expected):
        """The directory must hold exactly the files of expected (name -> bytes)."""
        names = sorted(os.listdir(self.dir))
        self.assertEqual(sorted(expected), names)
        for name, data in expected.items():
            self.assertEqual(data, read_file(self.path(name)), name)
