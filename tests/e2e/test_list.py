"""--list: a look at one image after another that writes nothing. Each image
shows exactly the lines that the dialogue shows before its first prompt;
an image that fails has its line ended and its message on standard error,
and the run goes on with the next one."""

import os
import re
import shutil
import unittest

from model import (LARGEST, PROMPT, SAMPLE_DATE, SAMPLE_DRIVES, SAMPLE_VERSION, listing,
                   record_places, sample_options, start_lines)
from runner import NOBODY, Case, read_file, run, write_file
from terminal import finish_on_terminal, start_on_terminal

SAMPLE_SHOWN = start_lines(b"s.img", SAMPLE_DATE, SAMPLE_VERSION) + listing(SAMPLE_DRIVES)


def inserted(data, offset, extra):
    return data[:offset] + extra + data[offset:]


def shown_by_dialogue(test, name, cwd=None, prefix=()):
    """What the dialogue shows of the image before its first prompt (a quit)."""
    r = test.run_ok([name], b"q\n", cwd=cwd, prefix=prefix)
    test.assertEqual(1, r.status)
    test.assertTrue(r.stdout.endswith(PROMPT), r.stdout[-80:])
    return r.stdout[:-len(PROMPT)]


class ListCase(Case):

    def setUp(self):
        super().setUp()
        self.sample = self.image("s.img", *sample_options())

    def assertListed(self, args, stdout, stderr=b"", status=0, **kwargs):
        r = run(["--list", *args], cwd=self.dir, **kwargs)
        self.assertEqual((stdout, stderr, status), (r.stdout, r.stderr, r.status))
        return r


class ListsLikeTheDialogue(ListCase):

    def test_the_sample_shows_the_dialogues_lines(self):
        self.assertListed(["s.img"], SAMPLE_SHOWN)
        self.assertEqual(shown_by_dialogue(self, "s.img"), SAMPLE_SHOWN)
        self.assertFiles({"s.img": self.sample})

    def test_odd_images_show_the_dialogues_lines_and_warnings(self):
        places = record_places(self.sample)
        third = places[4][0]  # the third S2 record, after S4, S5 and two S2
        # What each image is, and the lines of its load that show it.
        odd = {
            "two checksum warnings": (
                self.image("odd", "--bad-checksum", "2", "--bad-checksum", "5",
                           *sample_options()),
                b"Reading oddWARNING: Checksum Error\nWARNING: Checksum Error\n\n"),
            "unknown records": (
                inserted(inserted(self.sample, third, b"S105"), places[2][0], b"S7FF"),
                b"Reading oddUnknown Record S7\nUnknown Record S1\n\n"),
            "an early stop": (inserted(self.sample, third, b"\r\n"),
                              b'Reading odd\nKarvo Date: "12/03/91 14:07:55 "\n'),
            "no texts": (self.image("odd", "--no-date", "--no-version", *sample_options()),
                         b'Reading odd\nKarvo Date: ""\nKarvo Version: ""\n'),
        }
        for what, (data, lead) in odd.items():
            with self.subTest(what):
                write_file(self.path("odd"), data)
                shown = shown_by_dialogue(self, "odd")
                self.assertTrue(shown.startswith(lead), shown[:120])
                self.assertListed(["odd"], shown)
                self.assertEqual(data, read_file(self.path("odd")))

    def test_several_images_in_their_order_with_failures_between(self):
        """Each failed image ends its line, then its message follows; the
        status is the first failure's."""
        os.mkdir(self.path("dir"))
        bad = bytearray(self.sample)
        bad[record_places(self.sample)[3][0] + 12] = ord("g")
        write_file(self.path("bad.img"), bytes(bad))
        write_file(self.path("short.img"), self.sample[:600])
        args = ["s.img", "missing.img", "bad.img", "dir", "short.img", "s.img"]
        stdout = (SAMPLE_SHOWN + b"Reading missing.img\n" + b"Reading bad.img"
                  + b"Illegal Hex char g\n" + b"Reading dir\n" + b"Reading short.img\n"
                  + SAMPLE_SHOWN)
        offset = record_places(self.sample)[3][0] + 12
        stderr = (b"drivetab: missing.img: No such file or directory\n"
                  b"drivetab: bad.img: byte %d: illegal hex character \"g\"\n"
                  b"drivetab: dir: not a regular file\n"
                  b"drivetab: short.img: byte 600: the file ends inside a record\n" % offset)
        self.assertListed(args, stdout, stderr, 2)
        self.assertListed(["dir", "missing.img"], b"Reading dir\nReading missing.img\n",
                          b"drivetab: dir: not a regular file\n"
                          b"drivetab: missing.img: No such file or directory\n", 5)
        # The lines show a name as it is; a message shows it on one line, and
        # an empty one as ''.
        self.assertListed(["", "new\nline\\"], b"Reading \nReading new\nline\\\n",
                          b"drivetab: '': No such file or directory\n"
                          b"drivetab: new\\x0Aline\\\\: No such file or directory\n", 2)
        # On one file, each message stands right after its image's lines.
        r = run(["--list", *args], cwd=self.dir, prefix=["sh", "-c", 'exec "$@" 2>&1', "sh"])
        lines = r.stdout.splitlines(keepends=True)
        self.assertEqual(lines[lines.index(b"Reading missing.img\n") + 1],
                         b"drivetab: missing.img: No such file or directory\n")
        self.assertEqual(lines[lines.index(b"Reading dir\n") + 1],
                         b"drivetab: dir: not a regular file\n")
        self.assertEqual(sorted(["s.img", "bad.img", "dir", "short.img"]),
                         sorted(os.listdir(self.dir)))

    def test_a_terminal_shows_the_same_lines(self):
        p, screen = start_on_terminal(["--list", "s.img", "missing.img"], self.dir)
        status, err = finish_on_terminal(p, screen, 10)
        self.assertEqual((SAMPLE_SHOWN + b"Reading missing.img\n", 2,
                          b"drivetab: missing.img: No such file or directory\n"),
                         (screen.data, status, err))

    def test_names_as_long_as_the_system_takes(self):
        """drivetab.1: "--list and --check take names as long as the system
        does; the limit of 255 bytes applies to the dialogue and --set only." A
        name beyond the system's limit is its 3, named
        whole."""
        deep = "/".join(["d" * 60] * 5)
        os.makedirs(self.path(deep))
        name = deep + "/s.img"
        shutil.copy(self.path("s.img"), self.path(name))
        self.assertListed([name], SAMPLE_SHOWN.replace(b"s.img", name.encode()))
        r = run(["--check", name], cwd=self.dir)
        self.assertEqual((name.encode() + b": no findings\n", b"", 0),
                         (r.stdout, r.stderr, r.status))
        too_long = "x" * 5000
        self.assertListed([too_long], b"Reading " + too_long.encode() + b"\n",
                          b"drivetab: " + too_long.encode() + b": File name too long\n", 3)
        self.assertEqual(3, run([name], b"q\n", cwd=self.dir).status)

    def test_names_that_begin_with_a_dash_after_the_options(self):
        # "-" alone is standard input (test_standard_input.py); a file of that
        # name is "./-".
        shutil.copy(self.path("s.img"), self.path("-"))
        self.assertListed(["./-"], SAMPLE_SHOWN.replace(b"Reading s.img", b"Reading ./-"))
        shutil.copy(self.path("s.img"), self.path("-x"))
        self.assertListed(["--", "-x"], SAMPLE_SHOWN.replace(b"Reading s.img", b"Reading -x"))
        self.assertListed(["./-x"], SAMPLE_SHOWN.replace(b"Reading s.img", b"Reading ./-x"))
        # Options may come after the images now: without "./" or "--", a name
        # that begins with "-" is an unknown option, and the message says so.
        self.assertListed(["-x"], b"", b"drivetab: -x: unknown option; to name the file -x, "
                          b"write ./-x or put it after -- (see drivetab --help)\n", 64)


class NothingLeaksIntoTheNextImage(ListCase):
    """One image's load leaves nothing that the next one would show: not its
    texts, not its records, not its open file."""

    def test_texts_of_an_earlier_image_stay_with_it(self):
        self.image("undated", "--no-date", "--no-version", *sample_options())
        undated = shown_by_dialogue(self, "undated")
        self.assertListed(["s.img", "undated"], SAMPLE_SHOWN + undated)

    def test_records_are_counted_for_each_image_alone(self):
        # 600 records each: 1,800 in all, more than one image may hold.
        self.image("many", "--record-size", "16", "--records", "600", "--no-s8")
        shown = shown_by_dialogue(self, "many")
        self.assertListed(["many", "many", "many"], shown * 3)

    def test_a_smaller_image_after_the_largest_shows_only_its_own_bytes(self):
        # The small image's data end long before the drive table, which the
        # largest one fills: a byte of it left behind would show.
        self.image("largest", *LARGEST)
        self.image("small", "--data-bytes", "1000")
        for options in ([], ["--json"]):
            with self.subTest(options=options):
                alone = self.run_ok(["--list", *options, "small"])
                self.assertEqual(0, alone.status)
                largest = self.run_ok(["--list", *options, "largest"]).stdout
                self.assertListed([*options, "largest", "small"], largest + alone.stdout)

    def test_failed_images_leave_no_file_open(self):
        bad = bytearray(self.sample)
        bad[record_places(self.sample)[3][0] + 12] = ord("g")
        write_file(self.path("bad.img"), bytes(bad))
        # Room for a few descriptors only: one left open per image would run
        # out long before the last.
        few = ["sh", "-c", 'ulimit -n 16 && exec "$@"', "sh"]
        r = run(["--list", *["bad.img"] * 40, "s.img"], cwd=self.dir, prefix=few)
        self.assertEqual((b"Reading bad.imgIllegal Hex char g\n" * 40 + SAMPLE_SHOWN, 65),
                         (r.stdout, r.status))
        self.assertEqual(40, r.stderr.count(b": illegal hex character"), r.stderr[-200:])


class WritesNothing(ListCase):

    def test_an_image_that_its_user_may_only_read(self):
        """The dialogue refuses to load it (status 5); --list lists it."""
        if os.geteuid() != 0:
            self.skipTest("needs root to drop to an unprivileged user for the run")
        os.chmod(self.path("s.img"), 0o644)  # root's: the unprivileged user may only read it
        r = run(["s.img"], b"q\n", cwd=self.dir, prefix=NOBODY)
        self.assertEqual(5, r.status)
        self.assertListed(["s.img"], SAMPLE_SHOWN, prefix=NOBODY)

    def test_an_image_on_a_read_only_file_system(self):
        ro = self.path("ro")
        os.mkdir(ro)
        shutil.copy(self.path("s.img"), os.path.join(ro, "s.img"))
        prefix = self.read_only_prefix(ro)
        self.assertListed(["ro/s.img"], SAMPLE_SHOWN.replace(b"s.img", b"ro/s.img"),
                          prefix=prefix)
        # The mount was read-only: a save there fails.
        r = run(["--set", "0:cyl=1", "ro/s.img"], cwd=self.dir, prefix=prefix)
        self.assertEqual((b"", b"drivetab: ro/s.img.new: Read-only file system\n", 5),
                         (r.stdout, r.stderr, r.status))

    def test_opens_every_image_for_reading_only(self):
        strace = self.strace()
        log = self.path("trace.log")
        self.assertListed(["s.img", "s.img"], SAMPLE_SHOWN * 2,
                          prefix=[strace, "-f", "-qq", "-o", log, "-e", "trace=open,openat,creat"])
        # The image by its name, and again through /proc as the descriptor
        # that names it.
        opened = [(name, flags) for name, flags in
                  re.findall(rb'"([^"]*)", ([A-Z_|]+)', read_file(log))
                  if name == b"s.img" or name.startswith(b"/proc/self/fd/")]
        self.assertEqual(4, len(opened), opened)
        for name, flags in opened:
            self.assertNotRegex(flags, rb"O_WRONLY|O_RDWR|O_CREAT|O_TRUNC", name)
        os.remove(log)
        self.assertFiles({"s.img": self.sample})

    def test_a_failed_standard_output_ends_the_run_with_101(self):
        to_full_device = ["sh", "-c", 'exec "$@" > /dev/full', "sh"]
        self.assertListed(["s.img", "missing.img", "s.img"], b"",
                          b"drivetab: standard output: No space left on device\n", 101,
                          prefix=to_full_device)


if __name__ == "__main__":
    unittest.main()
