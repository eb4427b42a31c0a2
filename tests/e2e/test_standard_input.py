"""The operand "-" of --list and --check: the image read from standard input,
named "-" in the output and in messages. Whatever hands the bytes over (a
pipe, a FIFO, a redirected file), the run gives exactly what the same bytes
in a file give; a terminal is refused, "-" is taken once, and --set takes
none. A look counts the trailer instead of holding it, so that a long one
costs no memory, from a file or a pipe."""

import contextlib
import fcntl
import os
import shutil
import subprocess
import threading
import unittest

from model import LARGEST, record_places, s2_places, s2_record, sample_options
from runner import (EMULATED, SANITIZED, Case, make_image, program_command, read_file, run,
                    write_file)

# The name of the file whose run a run of "-" must repeat: one that no output
# holds otherwise, so that it can be replaced by "-".
NAME = b"image-under-test.img"
LOOKS = (["--list"], ["--list", "--json"], ["--check"], ["--check", "--json"])


def as_standard_input(result):
    return (result.stdout.replace(NAME, b"-"), result.stderr.replace(NAME, b"-"), result.status)


def feed(f, data, piece):
    """Writes data into f (a pipe's end or a FIFO, open for writing) in pieces
    of piece bytes, and closes it."""
    try:
        with f:
            for at in range(0, len(data), piece):
                f.write(data[at:at + piece])
    except BrokenPipeError:  # the load stopped before the end, as it may
        pass


def through_pipe(args, data, piece, cwd):
    """Runs the program with data written into a pipe on its standard input in
    pieces of piece bytes."""
    reading, writing = os.pipe()
    writer = threading.Thread(target=feed, args=(os.fdopen(writing, "wb", buffering=0), data,
                                                 piece))
    writer.start()
    try:
        return run(args, stdin=reading, cwd=cwd)
    finally:
        os.close(reading)
        writer.join()


def through_fifo(args, data, cwd):
    fifo = os.path.join(cwd, "fifo")
    os.mkfifo(fifo)
    writer = threading.Thread(target=lambda: feed(open(fifo, "wb", buffering=0), data, 4096))
    writer.start()
    try:
        with open(fifo, "rb") as stdin:
            return run(args, stdin=stdin, cwd=cwd)
    finally:
        writer.join()
        os.unlink(fifo)


def from_file_at(args, data, skipped, cwd):
    """Runs the program with a file on standard input that holds skipped bytes
    and then data, standing after the skipped ones, as after `head -c`."""
    path = os.path.join(cwd, "handed-over")
    write_file(path, skipped + data)
    with open(path, "rb") as stdin:
        os.lseek(stdin.fileno(), len(skipped), os.SEEK_SET)
        return run(args, stdin=stdin, cwd=cwd)


def peak_memory(test, args, stdin, cwd):
    """Runs the program and gives its exit status, its peak resident memory in
    KiB and its standard error. GNU time measures it: the peak of a process
    that Python starts would be at least Python's own, which the process
    had before it became the program."""
    time = shutil.which("time", path="/usr/bin:/bin")
    if time is None:
        test.skipTest("GNU time is not installed")
    log = os.path.join(cwd, "peak")
    p = subprocess.run([time, "-f", "%M", "-o", log, *program_command(), *args], stdin=stdin,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, cwd=cwd)
    return p.returncode, int(read_file(log).split()[-1]), p.stderr


@contextlib.contextmanager
def piped(script, cwd):
    """The reading end of a pipe into which the shell script writes, run in
    cwd; it is ended when it has not ended by itself. The pipe is made large
    where the system lets it, so that gibibytes pass sooner."""
    feed = subprocess.Popen(["sh", "-c", script], stdout=subprocess.PIPE, cwd=cwd)
    try:
        fcntl.fcntl(feed.stdout.fileno(), fcntl.F_SETPIPE_SZ, 1 << 20)
    except OSError:
        pass
    try:
        yield feed.stdout
    finally:
        feed.stdout.close()
        feed.kill()
        feed.wait()


class StandardInputCase(Case):

    def setUp(self):
        super().setUp()
        self.sample = self.image("s.img", *sample_options())

    def images(self):
        """(what, bytes): images that end each way a load ends, with findings
        and without."""
        sample = self.sample
        s2 = s2_places(sample)
        trailer = next(p for p, kind, _ in record_places(sample) if kind == ord("8"))
        illegal = bytearray(sample)
        illegal[s2[2] + 20] = ord("g")
        many = make_image(self.path("x"), "--record-size", "0", "--records", "1001", "--no-s8")
        full = make_image(self.path("x"), *LARGEST, "--no-s8")
        return [
            ("sample", sample),
            ("checksum and unknown records",
             make_image(self.path("x"), "--bad-checksum", "2", "--bad-checksum", "9",
                        *sample_options())[:s2[4]] + b"S1FF" + sample[s2[4]:]),
            ("early stop", sample[:s2[3]] + b"\r\n" + sample[s2[3]:]),
            ("early stop at the trailer", sample[:trailer] + b"s8" + sample[trailer + 2:]),
            ("short data", make_image(self.path("x"), "--data-bytes", "1000")),
            ("no S8 record", make_image(self.path("x"), "--no-s8", *sample_options())),
            ("the S8 record's count last", make_image(self.path("x"), "--trailer-bytes", "0")),
            ("the largest image", make_image(self.path("x"), *LARGEST)),
            ("illegal hex", bytes(illegal)),
            ("ends inside a record", sample[:s2[5] + 9]),
            ("ends inside the header", sample[:300]),
            ("the header alone", sample[:512]),
            ("nothing", b""),
            ("1001 records", many),
            ("more than 65536 data bytes", full + s2_record(0, b"\x01")),
        ]


class LikeTheFile(StandardInputCase):

    def test_every_way_of_handing_the_bytes_over_gives_what_the_file_gives(self):
        for what, data in self.images():
            write_file(self.path(NAME.decode()), data)
            for look in LOOKS:
                expected = as_standard_input(run([*look, NAME.decode()], cwd=self.dir))
                args = [*look, "-"]
                ways = [
                    ("pipe", lambda: run(args, stdin=data, cwd=self.dir)),
                    ("pipe in pieces of 997 bytes",
                     lambda: through_pipe(args, data, 997, self.dir)),
                    ("pipe in pieces of 61 bytes", lambda: through_pipe(args, data, 61, self.dir)),
                    ("FIFO", lambda: through_fifo(args, data, self.dir)),
                    ("redirected file", lambda: from_file_at(args, data, b"", self.dir)),
                    ("redirected file after 100 bytes read",
                     lambda: from_file_at(args, data, b"x" * 100, self.dir)),
                ]
                for way, start in ways:
                    with self.subTest(image=what, look=look, way=way):
                        r = start()
                        self.assertEqual(expected, (r.stdout, r.stderr, r.status))

    def test_standard_input_among_files_and_after_double_dash(self):
        bad = bytearray(self.sample)
        bad[s2_places(self.sample)[0] + 20] = ord("g")
        write_file(self.path("bad"), bytes(bad))
        write_file(self.path(NAME.decode()), self.sample[:700])
        for look in LOOKS:
            for operands in (["s.img", "-", "bad"], ["bad", "--", "-", "s.img"]):
                with self.subTest(look=look, operands=operands):
                    named = [NAME.decode() if o == "-" else o for o in operands]
                    expected = as_standard_input(run([*look, *named], cwd=self.dir))
                    r = run([*look, *operands], stdin=self.sample[:700], cwd=self.dir)
                    self.assertEqual(expected, (r.stdout, r.stderr, r.status))

    def test_standard_input_that_cannot_be_read_fails_as_that_image(self):
        closed = ["sh", "-c", 'exec "$@" <&-', "sh"]
        rows = [
            ("closed", dict(prefix=closed), 6, b"Bad file descriptor"),
            ("a directory", dict(stdin=os.open(self.dir, os.O_RDONLY)), 5, b"Is a directory"),
        ]
        for what, how, status, message in rows:
            with self.subTest(what):
                r = run(["--check", "s.img", "-"], cwd=self.dir, **how)
                self.assertEqual((b"s.img: no findings\n-: failed with status %d after no "
                                  b"findings\n" % status, b"drivetab: -: " + message + b"\n",
                                  status), (r.stdout, r.stderr, r.status))
                if "stdin" in how:
                    os.close(how["stdin"])

    def test_a_file_called_dash_is_named_dot_slash_dash(self):
        write_file(self.path("-"), self.sample[:600])
        r = run(["--check", "./-"], stdin=self.sample, cwd=self.dir)
        self.assertEqual((b"./-: byte 600: the file ends inside a record\n"
                          b"./-: failed with status 100 after no findings\n",
                          b"drivetab: ./-: byte 600: the file ends inside a record\n", 100),
                         (r.stdout, r.stderr, r.status))


class Refused(StandardInputCase):

    def test_a_terminal_is_refused_before_any_image_is_opened(self):
        master, slave = os.openpty()
        try:
            for args in (["--list", "-"], ["--check", "--json", "s.img", "-"],
                         ["--check", "s.img", "--", "-"]):
                with self.subTest(args=args):
                    # A program that read the terminal would wait for a user.
                    r = run(args, stdin=slave, cwd=self.dir, timeout=10)
                    self.assertEqual((b"", b"drivetab: -: standard input is a terminal: pipe or "
                                      b"redirect an image (see drivetab --help)\n", 64),
                                     (r.stdout, r.stderr, r.status))
        finally:
            os.close(slave)
            os.close(master)

    def test_standard_input_twice_and_with_set_are_usage_errors(self):
        twice = b"drivetab: -: standard input named twice (see drivetab --help)\n"
        by_set = (b"drivetab: -: --set reads no standard input; a file called - is ./- "
                  b"(see drivetab --help)\n")
        rows = [
            (["--list", "-", "-"], twice),
            (["--check", "--json", "-", "s.img", "--", "-"], twice),
            (["--set", "3:cyl=5", "-"], by_set),
            (["--set", "3:cyl=5", "--", "-"], by_set),
        ]
        for args, stderr in rows:
            with self.subTest(args=args):
                r = run(args, stdin=self.sample, cwd=self.dir)
                self.assertEqual((b"", stderr, 64), (r.stdout, r.stderr, r.status))
        self.assertEqual(["s.img"], os.listdir(self.dir))

    def test_set_edits_a_file_called_dash(self):
        write_file(self.path("-"), self.sample)
        r = run(["--set", "3:cyl=800", "./-"], stdin=b"", cwd=self.dir)
        self.assertEqual((b"./-.new\n", b"", 0), (r.stdout, r.stderr, r.status))
        run(["--set", "3:cyl=800", "-o", "edited.img", "s.img"], cwd=self.dir)
        self.assertEqual(read_file(self.path("edited.img")), read_file(self.path("-.new")))


class TheTrailerIsCounted(StandardInputCase):
    """A look of an image with a trailer of 1 GiB needs no more memory than
    one with a trailer of 300 bytes: from a sparse file, and through a pipe."""

    GIB = 1 << 30
    # Far below what a trailer of 1 GiB would take, far above what one run
    # differs from the next (the largest image peaks at about 1.7 MiB).
    MARGIN_KIB = 4 * 1024

    def setUp(self):
        super().setUp()
        self.small = self.image("small.img", *LARGEST)
        self.trailer = next(p for p, kind, _ in record_places(self.small) if kind == ord("8"))
        write_file(self.path("huge.img"), self.small)
        os.truncate(self.path("huge.img"), self.trailer + 4 + self.GIB)

    def check_peaks(self, measure, looks=LOOKS):
        for look in looks:
            with self.subTest(look=look):
                small = measure(look, "small.img")
                huge = measure(look, "huge.img")
                self.assertEqual((0, 0), (small[0], huge[0]), (small[2], huge[2]))
                self.assertLess(huge[1], small[1] + self.MARGIN_KIB)

    def test_from_a_sparse_file(self):
        def measure(look, name):
            return peak_memory(self, [*look, name], subprocess.DEVNULL, self.dir)

        self.check_peaks(measure)

    def test_through_a_pipe(self):
        def measure(look, name):
            with piped("cat " + name, self.dir) as stdin:
                return peak_memory(self, [*look, "-"], stdin, self.dir)

        # The look that shows the load's lines and one that keeps them.
        self.check_peaks(measure, (["--list"], ["--check", "--json"]))

    def test_where_memory_is_short_a_look_succeeds_where_the_dialogue_fails(self):
        if SANITIZED or EMULATED:
            self.skipTest("the sanitizer and the emulator reserve more address space than "
                          "the limit leaves")
        if shutil.which("prlimit") is None:
            self.skipTest("prlimit is not installed")
        short = ["prlimit", "--as=%d" % (256 << 20)]
        r = run(["--check", "huge.img"], cwd=self.dir, prefix=short)
        self.assertEqual((b"huge.img: no findings\n", b"", 0), (r.stdout, r.stderr, r.status))
        r = run(["huge.img"], b"q\n", cwd=self.dir, prefix=short)
        self.assertFailed(r, 203, b"Reading huge.img")

    def test_an_endless_stream_ends_at_a_trailers_length_limit(self):
        endless = (b"-: byte 512: the records stop at 0x00; more than 2147483647 bytes from "
                   b"there on, too many to count")
        with open("/dev/zero", "rb") as zero:
            r = run(["--check", "-"], stdin=zero, cwd=self.dir)
        self.assertEqual((endless + b"\n-: failed with status 203 after no findings\n",
                          b"drivetab: " + endless + b"\n", 203), (r.stdout, r.stderr, r.status))
        # A trailer that never ends stops the count at a trailer's limit.
        with piped("head -c %d small.img; exec cat /dev/zero" % (self.trailer + 4),
                   self.dir) as stdin:
            r = run(["--list", "-"], stdin=stdin, cwd=self.dir)
        self.assertEqual((b"Reading -\n", b"drivetab: -: byte %d: no memory for the S8 record "
                          b"and what follows it\n" % self.trailer, 203),
                         (r.stdout, r.stderr, r.status))

    def test_the_longest_trailer_through_a_pipe_is_the_longest_in_a_file(self):
        # 2^31 - 1 bytes from the S8 record on fit its length; one more does not.
        for extra in (0, 1):
            with self.subTest(extra=extra):
                os.truncate(self.path("huge.img"), self.trailer + 0x7FFFFFFF + extra)
                expected = run(["--check", "huge.img"], cwd=self.dir)
                with piped("exec cat huge.img", self.dir) as stdin:
                    r = run(["--check", "-"], stdin=stdin, cwd=self.dir)
                self.assertEqual((expected.stdout.replace(b"huge.img", b"-"),
                                  expected.stderr.replace(b"huge.img", b"-"), expected.status),
                                 (r.stdout, r.stderr, r.status))
                self.assertEqual(203 if extra else 0, r.status)


if __name__ == "__main__":
    unittest.main()
