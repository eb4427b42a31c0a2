"""--help, -h and --version: answered before anything is opened, whatever the
directory holds; every other argument, even one that looks like an option,
is the image's name."""

import os
import re
import shutil
import unittest

from model import (PROMPT, SAMPLE_DATE, SAMPLE_DRIVES, SAMPLE_VERSION, listing, sample_options,
                   start_lines)
from runner import EMULATED, ROOT, Case, read_file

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


class NamesThatLookLikeOptions(Case):
    def test_are_image_names(self):
        data = self.image("--help", *sample_options())
        for name in ("./--help", "--help2", "-H", "--Version", "-"):
            with self.subTest(name=name):
                if name != "./--help":
                    self.image(name, *sample_options())
                r = self.run_ok([name], b"q\n")
                self.assertEqual(start_lines(name.encode(), SAMPLE_DATE, SAMPLE_VERSION)
                                 + listing(SAMPLE_DRIVES) + PROMPT, r.stdout)
                self.assertEqual(1, r.status)
        self.assertEqual(data, read_file(self.path("--help")))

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

    def test_options_after_the_dialogues_image_are_ignored(self):
        self.image("karvo.7700", *sample_options())
        r = self.run_ok(["karvo.7700", "--list", "--set", "0:cyl=1", "-o", "x"], b"q\n")
        self.assertEqual(start_lines(b"karvo.7700", SAMPLE_DATE, SAMPLE_VERSION)
                         + listing(SAMPLE_DRIVES) + PROMPT, r.stdout)
        self.assertEqual(1, r.status)
        self.assertEqual(["karvo.7700"], os.listdir(self.dir))


if __name__ == "__main__":
    unittest.main()
