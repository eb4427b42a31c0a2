"""The manual page renders without a single warning, keeps the sections a
manual page needs, and lists the same exit statuses as the README."""

import os
import re
import shutil
import subprocess
import unittest

import drivetab_e2e as e2e
import test_readme

PAGE = os.path.join(e2e.ROOT, "drivetab.1")


def page_text():
    with open(PAGE, encoding="utf-8") as f:
        return f.read()


class ManualPage(unittest.TestCase):
    def test_groff_gives_no_warning(self):
        # man --warnings exits 0 even when it warns, so groff's standard
        # error is what counts.
        groff = shutil.which("groff")
        self.assertIsNotNone(groff, "groff is needed to check the manual page (apt install groff-base)")
        p = subprocess.run([groff, "-man", "-ww", "-z", PAGE], capture_output=True,
                           stdin=subprocess.DEVNULL, timeout=60)
        self.assertEqual(b"", p.stderr)
        self.assertEqual(0, p.returncode)

    def test_has_the_sections_of_a_manual_page(self):
        sections = re.findall(r"^\.SH (.+)$", page_text(), re.M)
        for wanted in ["NAME", "SYNOPSIS", "DESCRIPTION", "DIALOGUE", "EXIT STATUS", "FILES",
                       "EXAMPLES", "NOTES"]:
            self.assertIn(wanted, sections)
        self.assertRegex(page_text(), r"(?m)^\.TH DRIVETAB 1 ")
        self.assertRegex(page_text(), r"(?m)^drivetab \\- \S")

    def test_exit_statuses_are_the_programs(self):
        text = page_text()
        part = text[text.index(".SH EXIT STATUS"):]
        part = part[:part.index("\n.SH ", 1)]
        listed = set(re.findall(r"^\.TP\n\.B (\d+)$", part, re.M))
        self.assertEqual(test_readme.program_codes(), listed)
        self.assertIn(".TP\nany other number\n", part)


if __name__ == "__main__":
    unittest.main()
