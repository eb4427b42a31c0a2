"""The manual pages render without a single warning and keep the sections a
manual page needs; drivetab's lists exactly the exit statuses that the
program can give, the sample generator's the same options as its --help."""

import os
import re
import shutil
import subprocess
import unittest

from model import SAMPLE_DRIVES, listing
from runner import ROOT, SAMPLE, program_command, run
import test_readme

PAGE = os.path.join(ROOT, "drivetab.1")
SAMPLE_PAGE = os.path.join(ROOT, "drivetab-sample-image.1")


def page_text(page=PAGE):
    with open(page, encoding="utf-8") as f:
        return f.read()


def sections(page):
    return re.findall(r"^\.SH (.+)$", page_text(page), re.M)


class ManualPage(unittest.TestCase):
    def test_groff_gives_no_warning(self):
        # man --warnings exits 0 even when it warns, so groff's standard
        # error is what counts.
        groff = shutil.which("groff")
        self.assertIsNotNone(groff, "groff is needed to check the manual page (apt install groff-base)")
        for page in (PAGE, SAMPLE_PAGE):
            with self.subTest(page=os.path.basename(page)):
                p = subprocess.run([groff, "-man", "-ww", "-z", page], capture_output=True,
                                   stdin=subprocess.DEVNULL, timeout=60)
                self.assertEqual(b"", p.stderr)
                self.assertEqual(0, p.returncode)
                # As man shows it on a terminal of 80 columns (MANWIDTH=80).
                p = subprocess.run([groff, "-man", "-Tutf8", "-rLL=80n", "-rLT=80n", "-P-cbou",
                                    page], capture_output=True, stdin=subprocess.DEVNULL,
                                   timeout=60)
                self.assertEqual((b"", 0), (p.stderr, p.returncode))
                lines = p.stdout.decode().splitlines()
                self.assertGreater(len(lines), 20)
                self.assertEqual([], [line for line in lines if len(line) > 80])

    def test_has_the_sections_of_a_manual_page(self):
        for wanted in ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "DIALOGUE", "EXIT STATUS",
                       "FILES", "EXAMPLES", "NOTES", "BUGS", "REPORTING BUGS", "COPYRIGHT"]:
            self.assertIn(wanted, sections(PAGE))
        self.assertRegex(page_text(), r"(?m)^\.TH DRIVETAB 1 ")
        self.assertRegex(page_text(), r"(?m)^drivetab \\- \S")
        for wanted in ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "EXAMPLES",
                       "COPYRIGHT"]:
            self.assertIn(wanted, sections(SAMPLE_PAGE))
        self.assertRegex(page_text(SAMPLE_PAGE), r"(?m)^\.TH DRIVETAB-SAMPLE-IMAGE 1 ")
        self.assertRegex(page_text(SAMPLE_PAGE), r"(?m)^drivetab-sample-image \\- \S")

    def test_version_is_the_programs(self):
        shown = run(["--version"]).stdout.split(b"\n")[0]
        for page in (PAGE, SAMPLE_PAGE):
            with self.subTest(page=os.path.basename(page)):
                header = re.search(r'(?m)^\.TH \S+ 1 \S+ "([^"]*)"', page_text(page)).group(1)
                self.assertEqual(shown.decode(), header)

    def test_sample_generator_page_has_every_option_of_its_help(self):
        usage = subprocess.run([*program_command(SAMPLE), "--help"], capture_output=True,
                               stdin=subprocess.DEVNULL, check=True).stdout.decode()
        # An option's names begin its line: "  --name", or "  -h, --help".
        in_help = set(re.findall(r"(?m)^  (-[a-z0-9-]+)", usage)
                      + re.findall(r"(?m)^  -[a-z0-9-]+, (--[a-z0-9-]+)", usage))
        text = page_text(SAMPLE_PAGE)
        part = text[text.index(".SH OPTIONS"):text.index(".SH EXIT STATUS")]
        name = r"((?:\\-)+[a-z0-9\\-]+)"
        # An option is a line of its own: ".B --name", ".BI --name value" or
        # '.BR -h ", " --help'.
        found = re.findall(r"(?m)^\.BI? " + name, part)
        for short, long in re.findall(r'(?m)^\.BR %s ", " %s$' % (name, name), part):
            found += [short, long]
        in_page = set(o.replace("\\-", "-") for o in found)
        self.assertEqual(in_help, in_page)

    def test_listing_example_is_a_row_of_the_sample(self):
        text = page_text()
        example = text[text.index(".SS The listing"):text.index(".SS The menu")]
        row = re.search(r"(?m)^\.EX\n(.*)\n\.EE$", example).group(1).replace("\\-", "-")
        self.assertIn(("\n" + row + "\n").encode(), b"\n" + listing(SAMPLE_DRIVES))

    def test_exit_statuses_are_the_programs(self):
        text = page_text()
        part = text[text.index(".SH EXIT STATUS"):]
        part = part[:part.index("\n.SH ", 1)]
        listed = re.findall(r"^\.TP\n\.B (\d+)$", part, re.M)
        self.assertEqual(test_readme.program_codes(), set(listed))
        self.assertEqual(len(set(listed)), len(listed), "one entry for each code")
        self.assertIn(".TP\nany other number\n", part)


if __name__ == "__main__":
    unittest.main()
