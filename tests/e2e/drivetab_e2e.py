"""Shared helpers for the end-to-end tests: they run the built program the way
a user does, with an image in a temporary directory and answers on standard
input, and compare the exact bytes of what it shows and saves."""

import atexit
import fcntl
import functools
import os
import resource
import select
import shlex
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
# The command that runs a program built for another host (qemu-user with its
# options), or nothing on the native host. Tests that watch the program's
# requests with strace, or that signal it, run on the native host only.
EMULATOR = shlex.split(os.environ.get("DRIVETAB_EMULATOR", ""))
EMULATED = bool(EMULATOR)
# addr2line of binutils for the program's host.
ADDR2LINE = os.environ.get("DRIVETAB_ADDR2LINE", "addr2line")

# Drops to an unprivileged user for one run (the tests run as root in CI).
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]

# The fault library (tests/faults/shim.c) that a build makes beside the program.
BUILD = os.environ.get("DRIVETAB_BUILD", os.path.dirname(DRIVETAB))
SHIM = os.path.join(BUILD, "libdrivetab_faultshim.so")

# No run of the program leaves a core file, not even one ended by SIGQUIT:
# every process the tests start inherits this limit.
resource.setrlimit(resource.RLIMIT_CORE, (0, resource.getrlimit(resource.RLIMIT_CORE)[1]))

RULE = b"-" * 79 + b"\n"
# The generator's options for the largest image that the program holds: 65,536
# data bytes in records of 252 and a trailer of 300 bytes, 135,054 bytes in
# all, more than a pipe's buffer of 64 KiB.
LARGEST = ("--data-bytes", "65536", "--record-size", "252", "--trailer-bytes", "300")
PROMPT = b"Enter Number to change or (S)ave, (Q)uit: "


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


def directory_state(path):
    """name -> (content, mode, uid, gid, links) for every entry of path,
    hidden ones included: content is a regular file's bytes, or the kind of
    anything else ("fifo", "socket", "device", "dir", or ("link", target));
    mode holds the permission, set-id and sticky bits."""
    import stat
    state = {}
    for name in sorted(os.listdir(path)):
        full = os.path.join(path, name)
        st = os.lstat(full)
        if stat.S_ISREG(st.st_mode):
            content = read_file(full)
        elif stat.S_ISLNK(st.st_mode):
            content = ("link", os.readlink(full))
        elif stat.S_ISFIFO(st.st_mode):
            content = "fifo"
        elif stat.S_ISSOCK(st.st_mode):
            content = "socket"
        elif stat.S_ISDIR(st.st_mode):
            content = "dir"
        else:
            content = "device"
        state[name] = (content, oct(stat.S_IMODE(st.st_mode)), st.st_uid, st.st_gid, st.st_nlink)
    return state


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


# What an image holds and what the program shows of it, worked out here from
# the image format alone, so that tests need not trust the program's output.

HEADER_SIZE = 512
DRIVE_TABLE = 1716  # DataStore offset of drive entry 0; 10 bytes per entry
DRIVE_NAMES = 37690  # DataStore offset of name slot 0; 16 bytes per slot
MENU_TEXTS = ((43945, 22), (43973, 19), (43998, 27), (44031, 29),
              (44066, 29), (44101, 19), (44126, 32), (44164, 28))  # (offset, length)

SAMPLE_DATE = b"12/03/91 14:07:55 "
SAMPLE_VERSION = b"V2.31.07"
# The drive types of sample images made with sample_options(): (name, cylinders,
# rwc, wpc, ?1, ?2, heads, ?3), as drives_in gives them.
SAMPLE_DRIVES = (
    (b"Orbis 20", 612, 306, 306, 0x05, 0x00, 4, 0xAB),
    (b"Brevik 55", 754, 377, 377, 0x06, 0x00, 7, 0x8E),
    (b"Talon HX-40", 820, 65535, 410, 0x05, 0x01, 6, 0x3C),
    (b"Vantor 70R", 1024, 65535, 512, 0x05, 0x02, 8, 0xC4),
    (b"Castellan 140", 1224, 65535, 65535, 0x08, 0x03, 15, 0xF0),
    (b"Quessa Q12", 306, 128, 128, 0x05, 0x00, 4, 0x11),
    (b"Nordel ND-110", 1160, 580, 580, 0x05, 0x04, 9, 0x27),
    (b"Mirel 3100", 977, 488, 488, 0x07, 0x00, 5, 0x5A),
    (b"Pellham PX-3000", 1400, 65535, 700, 0x0A, 0x05, 16, 0xD2),
)


def sample_options(drives=SAMPLE_DRIVES, date=SAMPLE_DATE, version=SAMPLE_VERSION):
    """Generator options that give an image exactly these drives and texts."""
    options = ["--date-text", date.decode(), "--version-text", version.decode()]
    for i, (name, cyl, rwc, wpc, o1, o2, heads, o3) in enumerate(drives):
        options += ["--name", "%d=%s" % (i, name.decode()),
                    "--drive", "%d=%d,%d,%d,%d,%d,%d,%d" % (i, cyl, rwc, wpc, heads, o1, o2, o3)]
    return options


@dataclass
class Image:
    header: bytes
    date: bytearray  # all 18 DateText bytes
    version: bytearray  # all 8 VersionText bytes
    records: list  # (address, data bytes) of each S2 record, in file order
    store: bytearray  # the 65,536-byte DataStore: S2 data in file order, 0 beyond
    trailer: bytes  # the S8 record and every byte after it, or b""
    bad_checksums: int  # S2 records whose checksum does not match


def _hex_bytes(data, pos, count):
    """count bytes written as upper-case hex digits at pos."""
    import re
    digits = data[pos:pos + 2 * count]
    if len(digits) != 2 * count or not re.fullmatch(rb"[0-9A-F]*", digits):
        raise ValueError("no %d upper-case hex bytes at %d: %r" % (count, pos, digits))
    return bytes.fromhex(digits.decode())


def decode_image(data):
    """Decodes an image file: the header, then records back to back up to the
    end, an S8 record or a byte other than "S". Raises ValueError for what a
    well-formed image cannot hold (other record types, lower-case hex, a file
    that ends inside a record)."""
    if len(data) <= HEADER_SIZE:
        raise ValueError("no record after the header")
    image = Image(data[:HEADER_SIZE], bytearray(18), bytearray(8), [], bytearray(65536), b"", 0)
    fill = 0
    pos = HEADER_SIZE
    while pos < len(data) and data[pos] == ord("S"):
        kind = data[pos + 1:pos + 2]
        count = _hex_bytes(data, pos + 2, 1)[0]
        pos += 4
        if kind == b"2":
            last = (count - 1) % 256
            n = last - 3 if last >= 4 else 0
            values = _hex_bytes(data, pos, n + 4)
            if values[-1] != 255 - (count + sum(values[:-1])) % 256:
                image.bad_checksums += 1
            if fill + n > len(image.store):
                raise ValueError("more data than the DataStore holds")
            image.records.append((values[0] << 16 | values[1] << 8 | values[2], values[3:-1]))
            image.store[fill:fill + n] = values[3:-1]
            fill += n
            pos += 2 * (n + 4)
        elif kind in (b"4", b"5"):
            n = count or 256
            if pos + n > len(data):
                raise ValueError("the file ends inside an S%s record" % kind.decode())
            field = image.date if kind == b"4" else image.version
            kept = min(n, len(field))
            field[:kept] = data[pos:pos + kept]
            pos += n
        elif kind == b"8":
            image.trailer = data[pos - 4:]
            break
        else:
            raise ValueError("a record of type %r at %d" % (kind, pos - 4))
    return image


def drives_in(store):
    """The nine drive entries of a DataStore as (name, cylinders, rwc, wpc, ?1,
    ?2, heads, ?3); the name is the slot's bytes up to its first NUL."""
    drives = []
    for i in range(9):
        e = store[DRIVE_TABLE + 10 * i:DRIVE_TABLE + 10 * i + 10]
        slot = bytes(store[DRIVE_NAMES + 16 * i:DRIVE_NAMES + 16 * i + 16])
        drives.append((slot.split(b"\0")[0], e[0] << 8 | e[1], e[2] << 8 | e[3], e[4] << 8 | e[5],
                       e[6], e[7], e[8], e[9]))
    return drives


def listing(drives):
    """The drive listing of nine drive entries: nine rows and an empty line."""
    return b"".join(
        b"%d: %s Cyl:%5d rwc:%5d wpc:%5d ?1:0x%02X ?2:0x%02X hds:%2d ?3:0x%02X\n"
        % (i, name, cyl, rwc, wpc, o1, o2, heads, o3)
        for i, (name, cyl, rwc, wpc, o1, o2, heads, o3) in enumerate(drives)) + b"\n"


def start_lines(name, date=b"", version=b"", messages=()):
    """What a successful load shows before the listing: "Reading " and the
    name (continued by the load's messages), the date and version lines and
    the rule. date and version are the texts as shown."""
    return (b"Reading " + name + b"".join(m + b"\n" for m in messages) + b"\n"
            + b'Karvo Date: "' + date + b'"\n' + b'Karvo Version: "' + version + b'"\n' + RULE)
