"""--help, -h and --version: answered before anything is opened, whatever the
directory holds; and the command line's options and operands in any order,
unknown options refused."""

import os
import re
import shutil
import unittest

from model import (PROMPT, SAMPLE_DATE, SAMPLE_DRIVES, SAMPLE_VERSION, listing, sample_options,
                   start_lines)
from runner import EMULATED, ROOT, Case, read_file, run, write_file
from snapshot import directory_files

def project_version():
    """The version that CMake's project() gives the programs."""
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        return re.search(r"project\(drivetab VERSION ([0-9.]+)", f.read()).group(1)


USAGE_LINE = b"Usage: drivetab [IMAGE]\n"
VERSION_LINE = b"drivetab %s\n" % project_version().encode()
# (arguments, first line shown)
REQUESTS = [
    (["--help"], USAGE_LINE),
    (["-h"], USAGE_LINE),
    (["--version"], VERSION_LINE),
    (["--version", "karvo.7700", "--help"], VERSION_LINE),
]
OPENED = re.compile(rb'\b(?:open|openat|creat)\((?:[^,"]*, )?"([^"]*)"')


class InformationRequests(Case):
    def test_answered_without_opening_or_creating_anything(self):
        os.mkdir(self.path("empty"))
        os.mkdir(self.path("with-image"))
        image = self.image("with-image/karvo.7700", *sample_options())
        for where, files in (("empty", {}), ("with-image", {"karvo.7700": image})):
            for args, first in REQUESTS:
                with self.subTest(where=where, args=args):
                    cwd = self.path(where)
                    r = self.run_ok(args, b"q\n", cwd=cwd)
                    self.assertEqual(0, r.status)
                    self.assertEqual(first, r.stdout[:len(first)])
                    self.assertNotIn(b"Reading", r.stdout)
                    self.assertEqual(sorted(files), sorted(os.listdir(cwd)))
                    for name, data in files.items():
                        self.assertEqual(data, read_file(os.path.join(cwd, name)))

    def test_usage_and_version_texts(self):
        usage = self.run_ok(["--help"]).stdout
        self.assertEqual(usage, self.run_ok(["-h"]).stdout)
        self.assertIn(b"karvo.7700", usage)
        self.assertIn(b"IMAGE.new", usage)
        # The page is found by man once installed, and in the source tree by name.
        hint = b'"man drivetab" (in the source tree: man -l drivetab.1)'
        self.assertIn(hint, b" ".join(usage.splitlines()))
        self.assertTrue(os.path.isfile(os.path.join(ROOT, "drivetab.1")))
        self.assertTrue(all(len(line) <= 79 for line in usage.splitlines()), usage)
        version = self.run_ok(["--version"]).stdout.splitlines()
        self.assertEqual(2, len(version), version)
        self.assertRegex(version[1], rb"^Copyright \(c\) 2026 the drivetab authors.*MIT")

    def test_opens_no_file_of_its_own(self):
        # Only the dynamic loader (and a sanitizer runtime) open anything: no
        # name relative to the working directory, nothing inside it.
        if EMULATED:
            self.skipTest("under an emulator strace sees the emulator's own requests")
        strace = shutil.which("strace")
        if strace is None:
            self.skipTest("strace is not installed")
        self.image("karvo.7700", *sample_options())
        log = self.path("trace.log")
        for args, first in REQUESTS:
            with self.subTest(args=args):
                r = self.run_ok(args, prefix=[strace, "-f", "-qq", "-o", log, "-e",
                                              "trace=open,openat,creat"])
                self.assertEqual(0, r.status)
                self.assertEqual(first, r.stdout[:len(first)])
                opened = OPENED.findall(read_file(log))
                self.assertTrue(opened, "strace saw no open at all")
                for path in opened:
                    self.assertTrue(path.startswith(b"/") and not path.startswith(
                        self.dir.encode()), path)

    def test_failed_write_ends_with_101(self):
        to_full_device = ["sh", "-c", 'exec "$@" > /dev/full', "sh"]
        for args, _ in REQUESTS:
            with self.subTest(args=args):
                r = self.run_ok(args, prefix=to_full_device)
                self.assertEqual(101, r.status)


HELP = b" (see drivetab --help)\n"
# The images of the table's directory: two samples, the dialogue's default,
# and files whose names look like options.
FILES = ("a.img", "b.img", "karvo.7700", "-x.img", "--", "--help", "--frob", "-qz")
DRY_A = b"a.img: 7:cyl 977 -> 820\n"


def usage(subject, what):
    return b"drivetab: " + subject + b": " + what + HELP


def unknown(option, argument=None):
    """The message for an unknown option; with argument, a file of that name
    exists and the message tells how to name it."""
    what = b"unknown option"
    if argument is not None:
        what += b"; to name the file %s, write ./%s or put it after --" % (argument, argument)
    return usage(option, what)


def shown(name):
    return start_lines(name, SAMPLE_DATE, SAMPLE_VERSION) + listing(SAMPLE_DRIVES)


class OptionsAnywhere(Case):
    """The command line as command-line tools take theirs: options and
    operands in any order, every form of each option, "--" ending the
    options, unknown options refused, and the dialogue only where no option
    comes before "--". These rows replace the rule that only the first
    argument chose a mode: a mistyped option used to become an image name,
    and options after the dialogue's image were ignored."""

    def setUp(self):
        super().setUp()
        self.sample = self.image("a.img", *sample_options())

    def reference(self, args):
        """Standard output of a canonical form of the command line, for the
        forms of JSON rows (the JSON's bytes are test_json's)."""
        return self.run_ok(args, cwd=self.stage("reference")).stdout

    def stage(self, name):
        """A fresh directory holding every file of FILES as the sample."""
        work = self.path(name)
        if os.path.isdir(work):
            shutil.rmtree(work)
        os.mkdir(work)
        for f in FILES:
            write_file(os.path.join(work, f), self.sample)
        return work

    def test_every_form_and_every_pair(self):
        list_json = self.reference(["--list", "--json", "a.img"])
        check_json = self.reference(["--check", "--json", "a.img"])
        dry_json = self.reference(["--set", "7:cyl=820", "-n", "--json", "a.img"])
        usage_text = self.reference(["--help"])
        version_text = self.reference(["--version"])
        a, ab = shown(b"a.img"), shown(b"a.img") + shown(b"b.img")
        saved, out = b"a.img.new\n", b"out.img\n"
        # (arguments, standard output, standard error, status, files created,
        # files changed); standard input is "q\n" throughout.
        rows = [
            # Each option in each of its forms, before and after the operands.
            (["--list", "a.img"], a, b"", 0, (), ()),
            (["a.img", "--list"], a, b"", 0, (), ()),
            (["--li", "a.img"], a, b"", 0, (), ()),
            (["a.img", "--list", "b.img"], ab, b"", 0, (), ()),
            (["--check", "a.img"], b"a.img: no findings\n", b"", 0, (), ()),
            (["a.img", "--c"], b"a.img: no findings\n", b"", 0, (), ()),
            (["--list", "--json", "a.img"], list_json, b"", 0, (), ()),
            (["a.img", "--j", "--list"], list_json, b"", 0, (), ()),
            (["--check", "a.img", "--json"], check_json, b"", 0, (), ()),
            (["--set", "7:cyl=820", "a.img"], saved, b"", 0, ["a.img.new"], ()),
            (["--set=7:cyl=820", "a.img"], saved, b"", 0, ["a.img.new"], ()),
            (["a.img", "--se=7:cyl=820"], saved, b"", 0, ["a.img.new"], ()),
            (["a.img", "--s", "7:cyl=820"], saved, b"", 0, ["a.img.new"], ()),
            (["--set", "7:cyl=820", "-o", "out.img", "a.img"], out, b"", 0, ["out.img"], ()),
            (["--set", "7:cyl=820", "-oout.img", "a.img"], out, b"", 0, ["out.img"], ()),
            (["--set", "7:cyl=820", "--output=out.img", "a.img"], out, b"", 0, ["out.img"], ()),
            (["--set", "7:cyl=820", "a.img", "--output", "out.img"], out, b"", 0, ["out.img"],
             ()),
            (["--set", "7:cyl=820", "--ou=out.img", "a.img"], out, b"", 0, ["out.img"], ()),
            (["--set", "7:cyl=820", "-i", "a.img"], b"a.img\n", b"", 0, (), ["a.img"]),
            (["a.img", "--in-place", "--set", "7:cyl=820"], b"a.img\n", b"", 0, (), ["a.img"]),
            (["--set", "7:cyl=820", "--in", "a.img"], b"a.img\n", b"", 0, (), ["a.img"]),
            (["--set", "7:cyl=820", "-n", "a.img"],
             DRY_A + b"a.img: would be saved as a.img.new\n", b"", 0, (), ()),
            (["a.img", "--dry-run", "--set", "7:cyl=820"],
             DRY_A + b"a.img: would be saved as a.img.new\n", b"", 0, (), ()),
            (["--set", "7:cyl=820", "--d", "a.img"],
             DRY_A + b"a.img: would be saved as a.img.new\n", b"", 0, (), ()),
            (["--set", "7:cyl=820", "-no", "out.img", "a.img"],
             DRY_A + b"a.img: would be saved as out.img\n", b"", 0, (), ()),
            (["--set", "7:cyl=820", "-ni", "a.img"],
             DRY_A + b"a.img: would be saved as a.img\n", b"", 0, (), ()),
            (["--set", "7:cyl=820", "a.img", "--json", "-n"], dry_json, b"", 0, (), ()),
            # "--", and the dialogue where no option comes before it.
            (["--"], shown(b"karvo.7700") + PROMPT, b"", 1, (), ()),
            (["--", "-x.img"], shown(b"-x.img") + PROMPT, b"", 1, (), ()),
            (["--", "--"], shown(b"--") + PROMPT, b"", 1, (), ()),
            (["--", "--help"], shown(b"--help") + PROMPT, b"", 1, (), ()),
            (["a.img", "extra"], shown(b"a.img") + PROMPT, b"", 1, (), ()),
            (["a.img", "--", "--list"], shown(b"a.img") + PROMPT, b"", 1, (), ()),
            (["a.img", "extra", "-x"], b"", unknown(b"-x"), 64, (), ()),
            (["a.img", "--set", "7:cyl=820"], saved, b"", 0, ["a.img.new"], ()),
            (["--list", "--", "--"], shown(b"--"), b"", 0, (), ()),
            # Unknown options, first and later, without and with a file of
            # that name; a short one is named alone.
            (["--lsit"], b"", unknown(b"--lsit"), 64, (), ()),
            (["--list", "a.img", "--lsit"], b"", unknown(b"--lsit"), 64, (), ()),
            (["-V"], b"", unknown(b"-V"), 64, (), ()),
            (["-xi", "a.img"], b"", unknown(b"-x"), 64, (), ()),
            (["--frob"], b"", unknown(b"--frob", b"--frob"), 64, (), ()),
            (["a.img", "--list", "--frob"], b"", unknown(b"--frob", b"--frob"), 64, (), ()),
            (["-qz"], b"", unknown(b"-q", b"-qz"), 64, (), ()),
            (["--json", "--list"], b"", usage(b"--list", b"no image named"), 64, (), ()),
            (["--set=3:cyl=5"], b"", usage(b"--set", b"no image named"), 64, (), ()),
            (["--list=a.img"], b"", usage(b"--list", b"takes no value"), 64, (), ()),
            (["a.img", "--set"], b"", usage(b"--set", b"no value after it"), 64, (), ()),
            # The first of --help, --version and a usage error decides.
            (["--help", "--lsit"], usage_text, b"", 0, (), ()),
            (["a.img", "-h"], usage_text, b"", 0, (), ()),
            (["--lsit", "--help"], b"", unknown(b"--lsit"), 64, (), ()),
            (["--version", "-x"], version_text, b"", 0, (), ()),
            (["--list", "a.img", "--vers"], version_text, b"", 0, (), ()),
            (["-x", "--version"], b"", unknown(b"-x"), 64, (), ()),
            (["--list", "--check", "--help"], b"", usage(b"--check", b"not with --list"), 64,
             (), ()),
            # Every cell of the table of modes and options.
            (["--list", "--check", "a.img"], b"", usage(b"--check", b"not with --list"), 64, (),
             ()),
            (["--check", "--set", "7:cyl=820", "a.img"], b"",
             usage(b"--set", b"not with --check"), 64, (), ()),
            (["--set", "7:cyl=820", "a.img", "--list"], b"", usage(b"--list", b"not with --set"),
             64, (), ()),
            (["--set", "7:cyl=820", "--json", "a.img"], b"",
             usage(b"--json", b"with --set only together with -n"), 64, (), ()),
            (["--list", "-o", "x", "a.img"], b"", usage(b"-o", b"not with --list"), 64, (), ()),
            (["--check", "--output=x", "a.img"], b"", usage(b"--output", b"not with --check"),
             64, (), ()),
            (["--set", "7:cyl=820", "-o", "x", "a.img", "b.img"], b"",
             usage(b"b.img", b"one image too many: -o names the output of one"), 64, (), ()),
            (["--set", "7:cyl=820", "-i", "-o", "x", "a.img"], b"", usage(b"-o", b"not with -i"),
             64, (), ()),
            (["--list", "-i", "a.img"], b"", usage(b"-i", b"not with --list"), 64, (), ()),
            (["--check", "a.img", "-n"], b"", usage(b"-n", b"not with --check"), 64, (), ()),
            (["--list", "--dry-run", "a.img"], b"", usage(b"--dry-run", b"not with --list"), 64,
             (), ()),
            (["-i", "--check", "a.img"], b"", usage(b"--check", b"not with -i"), 64, (), ()),
            (["--set", "7:cyl=820", "-"], b"",
             usage(b"-", b"--set reads no standard input; a file called - is ./-"), 64, (), ()),
            (["-", "--list", "-"], b"", usage(b"-", b"standard input named twice"), 64, (), ()),
            (["--set", "7:cyl=820", "a.img", "a.img.new"], b"",
             usage(b"a.img.new", b"also the output name of the image a.img, which would be "
                   b"written before it is read"), 64, (), ()),
            # Without a mode, the options do not start the dialogue.
            (["--json", "a.img"], b"",
             usage(b"--json", b"only with --list, --check or --set -n"), 64, (), ()),
            (["a.img", "-o", "x"], b"", usage(b"-o", b"only with --set"), 64, (), ()),
            (["-i", "a.img"], b"", usage(b"-i", b"only with --set"), 64, (), ()),
            (["a.img", "--dry-run"], b"", usage(b"--dry-run", b"only with --set"), 64, (), ()),
        ]
        for args, stdout, stderr, status, created, changed in rows:
            for posix in ({}, {"POSIXLY_CORRECT": "1"}):
                with self.subTest(args=args, env=posix):
                    work = self.stage("work")
                    env = dict(os.environ, **posix)
                    r = run(args, b"q\n", cwd=work, env=env)
                    self.assertEqual((stdout, stderr, status), (r.stdout, r.stderr, r.status))
                    files = directory_files(work)
                    self.assertEqual(sorted([*FILES, *created]), sorted(files))
                    for name in FILES:
                        self.assertEqual(name not in changed, files[name] == self.sample, name)

    def test_standard_input_is_one_image_of_a_look_wherever_it_stands(self):
        for args in (["-", "--list"], ["--list", "--", "-"], ["a.img", "--check", "-"]):
            with self.subTest(args=args):
                r = run(args, self.sample, cwd=self.stage("work"))
                listed = shown(b"-") if "--list" in args else b"a.img: no findings\n-: no findings\n"
                self.assertEqual((listed, b"", 0), (r.stdout, r.stderr, r.status))

    def test_files_named_as_the_options_open_with_a_path(self):
        for option in ("--list", "--check", "--set"):
            with self.subTest(option=option):
                data = self.image(option, *sample_options())
                r = self.run_ok(["./" + option], b"q\n")
                self.assertEqual(start_lines(b"./" + option.encode(), SAMPLE_DATE,
                                             SAMPLE_VERSION) + listing(SAMPLE_DRIVES) + PROMPT,
                                 r.stdout)
                self.assertEqual(1, r.status)
                self.assertEqual(data, read_file(self.path(option)))

    def test_a_file_called_dash_is_the_dialogues_image(self):
        self.image("-", *sample_options())
        r = self.run_ok(["-"], b"q\n")
        self.assertEqual(shown(b"-") + PROMPT, r.stdout)
        self.assertEqual(1, r.status)


if __name__ == "__main__":
    unittest.main()
