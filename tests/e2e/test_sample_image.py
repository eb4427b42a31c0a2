"""The sample generator's own command line: --help and --version, options
that are unknown or misused wherever they stand, and the date and version
texts it writes."""

import re
import subprocess
import unittest

from model import decode_image
from runner import SAMPLE, Case, program_command
from test_options import project_version


def generate(*args, cwd=None):
    return subprocess.run([*program_command(SAMPLE), *args], capture_output=True,
                          stdin=subprocess.DEVNULL, cwd=cwd, timeout=60)


class SampleImageOptions(Case):
    def test_help_and_version(self):
        usage = generate("--help", cwd=self.dir)
        self.assertEqual((0, b""), (usage.returncode, usage.stderr))
        self.assertTrue(usage.stdout.startswith(b"Usage: drivetab-sample-image [options] [OUTPUT]\n"))
        long_lines = [line for line in usage.stdout.splitlines() if len(line) > 79]
        self.assertEqual([], long_lines)
        self.assertEqual(usage.stdout, generate("-h", cwd=self.dir).stdout)
        version = generate("--version", cwd=self.dir)
        self.assertEqual((0, b""), (version.returncode, version.stderr))
        self.assertRegex(version.stdout, rb"\Adrivetab-sample-image "
                         + re.escape(project_version()).encode() + rb"\n"
                         rb"Copyright \(c\) 2026 the drivetab authors[^\n]*MIT[^\n]*\n\Z")
        self.assertFiles({})

    def test_misused_options_are_named_and_write_nothing(self):
        cases = [
            (["--bogus"], b"unknown option '--bogus'"),
            (["out.img", "--bogus"], b"unknown option '--bogus'"),
            (["--bogus", "out.img"], b"unknown option '--bogus'"),
            (["--bogus=1", "out.img"], b"unknown option '--bogus'"),
            (["--date", "x", "out.img"], b"unknown option '--date'"),
            (["out.img", "--seed"], b"option '--seed' needs a value"),
            (["--plain=yes", "out.img"], b"option '--plain' takes no value"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                p = generate(*args, cwd=self.dir)
                self.assertEqual(2, p.returncode)
                self.assertEqual(b"", p.stdout)
                self.assertEqual(b"drivetab-sample-image: " + message + b" (see --help)\n",
                                 p.stderr)
                self.assertFiles({})

    def test_date_and_version_texts(self):
        image = decode_image(self.image("karvo.7700", "--date-text", "01/02/93 10:00:00 ",
                                            "--version-text=V9.99"))
        self.assertEqual(b"01/02/93 10:00:00 ", bytes(image.date))
        self.assertEqual(b"V9.99\0\0\0", bytes(image.version))


if __name__ == "__main__":
    unittest.main()
