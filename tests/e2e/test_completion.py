"""The bash completion of drivetab: its options, the entries and fields after
--set and file names, as bash offers them. bash splits the word at the
cursor at the characters of COMP_WORDBREAKS (":" and "=" among them) before
it calls a completion function, and puts the function's answer in place of
the last piece only; the table below reproduces that, and one case types to
an interactive bash on a pseudo-terminal, where readline does it itself."""

import os
import pty
import re
import shutil
import subprocess
import unittest

from runner import ROOT, Case, write_file
from terminal import PtyScreen

SCRIPT = os.path.join(ROOT, "bash-completion", "drivetab")
# bash's own default.
WORDBREAKS = " \t\n\"'><=;|&(:"


def bash_words(line, breaks):
    """The words into which bash splits line for a completion function, and
    where the last one, the one that the completion replaces, begins: white
    space separates words, each run of the other word-break characters is a
    word of its own, and a line that ends at a break ends with an empty word."""
    marks = "".join(c for c in breaks if c not in " \t\n")
    pattern = "[^%s]+" % re.escape(breaks) + ("|[%s]+" % re.escape(marks) if marks else "")
    words = re.findall(pattern, line)
    start = max((i + 1 for i, c in enumerate(line) if c in breaks), default=0)
    if start == len(line):
        words.append("")
    return words, start


def completed_lines(line, cwd, breaks=WORDBREAKS):
    """The lines that the completion of line (cursor at its end) offers, each
    as bash would show it once chosen."""
    words, start = bash_words(line, breaks)
    script = ('source "$1"; shift; COMP_WORDBREAKS=$1; COMP_LINE=$2; COMP_POINT=${#2}; shift 2; '
              'COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); '
              '_drivetab drivetab "${COMP_WORDS[-1]}" "${COMP_WORDS[-2]-}"; '
              '((${#COMPREPLY[@]} == 0)) || printf "%s\\n" "${COMPREPLY[@]}"')
    p = subprocess.run(["bash", "-c", script, "bash", SCRIPT, breaks, line, *words], cwd=cwd,
                       capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=30)
    if p.returncode != 0 or p.stderr:
        raise AssertionError("completion of %r failed: %s" % (line, p.stderr))
    return sorted(line[:start] + reply for reply in p.stdout.splitlines())


FIELDS = ("name=", "menu=", "cyl=", "cylinders=", "rwc=", "wpc=", "heads=")
# (line, the lines offered), in a directory of the files below.
FILES = ("karvo.7700", "kestrel.img", "a:b.img", "--list.img")
CASES = [
    ("drivetab --li", ["drivetab --list"]),
    ("drivetab --d", ["drivetab --dry-run"]),
    ("drivetab k --set ", ["drivetab k --set %d:" % n for n in range(8)]),
    ("drivetab --set 3:c", ["drivetab --set 3:cyl=", "drivetab --set 3:cylinders="]),
    ("drivetab --set 7:", ["drivetab --set 7:" + field for field in sorted(FIELDS)]),
    ("drivetab --set=3:h", ["drivetab --set=3:heads="]),
    ("drivetab --set 3:cyl=8", []),
    ("drivetab --list k", ["drivetab --list karvo.7700", "drivetab --list kestrel.img"]),
    ("drivetab -o ka", ["drivetab -o karvo.7700"]),
    ("drivetab --output=ke", ["drivetab --output=kestrel.img"]),
    ("drivetab --check a:", ["drivetab --check a:b.img"]),
    ("drivetab -- --l", ["drivetab -- --list.img"]),
]


class Completion(Case):
    def setUp(self):
        super().setUp()
        if shutil.which("bash") is None:
            self.skipTest("bash is not installed")
        for name in FILES:
            write_file(self.path(name), b"")

    def test_offers_options_fields_and_files(self):
        # Some users take ":" or "=" out of COMP_WORDBREAKS: the same lines.
        for breaks in (WORDBREAKS, WORDBREAKS.replace(":", ""), " \t\n"):
            for line, expected in CASES:
                with self.subTest(line=line, breaks=breaks):
                    self.assertEqual(expected, completed_lines(line, self.dir, breaks))

    def test_the_script_is_no_program(self):
        # bash-completion sources it: it has no "#!" line and runs nothing.
        with open(SCRIPT, "rb") as f:
            self.assertFalse(f.read(2) == b"#!")
        p = subprocess.run(["bash", "-c", 'source "$1" && complete -p drivetab', "bash", SCRIPT],
                           capture_output=True, text=True, stdin=subprocess.DEVNULL)
        self.assertEqual(("complete -F _drivetab drivetab\n", ""), (p.stdout, p.stderr))

    def test_an_interactive_bash_completes_a_field(self):
        master, slave = pty.openpty()
        env = {"HOME": self.dir, "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "dumb",
               "PS1": "$ ", "INPUTRC": "/dev/null"}
        shell = subprocess.Popen(["bash", "--norc", "--noprofile", "-i"], stdin=slave,
                                 stdout=slave, stderr=slave, cwd=self.dir, env=env,
                                 start_new_session=True)
        os.close(slave)
        self.addCleanup(os.close, master)
        self.addCleanup(shell.wait)
        self.addCleanup(shell.kill)
        screen = PtyScreen(master)
        os.write(master, b"source '%s'\n" % SCRIPT.encode())
        self.assertTrue(screen.read_until(lambda d: d.endswith(b"drivetab'\r\n$ "), 10),
                        screen.data[-200:])
        # One match completes at once, a unique prefix too.
        os.write(master, b"drivetab --set 3:cyli\t")
        self.assertTrue(screen.read_until(lambda d: d.endswith(b"3:cylinders="), 10),
                        screen.data[-200:])
        os.write(master, b"\x15drivetab --li\t")  # Ctrl-U clears the line first
        self.assertTrue(screen.read_until(lambda d: d.endswith(b"--list "), 10),
                        screen.data[-200:])


if __name__ == "__main__":
    unittest.main()
