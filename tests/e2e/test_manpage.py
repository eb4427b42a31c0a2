"""The manual pages render without a single warning and keep the sections a
manual page needs; drivetab's lists the same exit statuses as the README,
the sample generator's the same options as its --help."""

import os
import re
import shutil
import subprocess
import unittest

import drivetab_e2e as e2e
import test_readme

PAGE = os.path.join(e2e.ROOT, "drivetab.1")
SAMPLE_PAGE = os.path.join(e2e.ROOT, "drivetab-sample-image.1")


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
        shown = e2e.run(["--version"]).stdout.split(b"\n")[0]
        for page in (PAGE, SAMPLE_PAGE):
            with self.subTest(page=os.path.basename(page)):
                header = re.search(r'(?m)^\.TH \S+ 1 \S+ "([^"]*)"', page_text(page)).group(1)
                self.assertEqual(shown.decode(), header)

    def test_sample_generator_page_has_every_option_of_its_help(self):
        usage = subprocess.run([*e2e.program_command(e2e.SAMPLE), "--help"], capture_output=True,
                               stdin=subprocess.DEVNULL, check=True).stdout.decode()
        in_help = set(re.findall(r"(?m)^  (--[a-z0-9-]+)", usage))
        text = page_text(SAMPLE_PAGE)
        part = text[text.index(".SH OPTIONS"):text.index(".SH EXIT STATUS")]
        in_page = set(o.replace("\\-", "-") for o in
                      re.findall(r"(?m)^\.BI? ((?:\\-)+[a-z0-9\\-]+)", part))
        self.assertEqual(in_help, in_page)

    def test_exit_statuses_are_the_programs(self):
        text = page_text()
        part = text[text.index(".SH EXIT STATUS"):]
        part = part[:part.index("\n.SH ", 1)]
        listed = set(re.findall(r"^\.TP\n\.B (\d+)$", part, re.M))
        self.assertEqual(test_readme.program_codes(), listed)
        self.assertIn(".TP\nany other number\n", part)


if __name__ == "__main__":
    unittest.main()
