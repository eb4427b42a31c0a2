"""The README followed top to bottom, as a new user would: in a scratch copy
of the files that git tracks (so the change being made is what is tested,
not the last commit), with HOME in a scratch directory, each command run from
where the previous one left the shell. It runs the first set-up command,
"Trying it safely", the scripted run, the examples from scripts, and the
addr2line example of the developers' document; nothing that runs the tests,
builds for other hosts or the package, installs, or needs root."""

import os
import re
import shlex
import shutil
import subprocess
import tempfile
import unittest

from model import PROMPT, SAMPLE_DATE, SAMPLE_DRIVES, SAMPLE_VERSION, listing, start_lines
from runner import EMULATED, ROOT, SANITIZED, read_file, report_pattern
import test_readme

# Texts of the README's commands: indented code lines of a section, or the
# "$ " lines of a fenced block between markers.


def section_commands(readme, heading):
    body = readme.split("\n## " + heading + "\n", 1)[1].split("\n## ", 1)[0]
    return [line[4:] for line in body.splitlines() if line.startswith("    ")]


def block_commands(block):
    return [line[2:] for line in block.splitlines() if line.startswith("$ ")]


class Shell:
    """Runs commands one after another as an interactive user's shell would,
    each from the directory the previous one left, with HOME set."""

    def __init__(self, cwd, home):
        self.cwd = cwd
        self.env = dict(os.environ, HOME=home)
        self.where = os.path.join(home, ".cwd")

    def run(self, command, stdin=b"", timeout=280):
        script = 'cd "$1" || exit 99\n%s\nstatus=$?\npwd > "$2"\nexit $status\n' % command
        p = subprocess.run(["bash", "-c", script, "bash", self.cwd, self.where], input=stdin,
                           capture_output=True, env=self.env, timeout=timeout)
        with open(self.where) as f:
            self.cwd = f.read().rstrip("\n")
        return p


class ReadmeInOrder(unittest.TestCase):
    def setUp(self):
        if EMULATED:
            self.skipTest("the README's commands build for this host; the native pass follows them")
        if SANITIZED:
            self.skipTest("the README's commands build a plain program; the plain pass follows them")
        if shutil.which("git") is None:
            self.skipTest("git is not installed")
        listed = subprocess.run(["git", "-C", ROOT, "ls-files", "-z"], capture_output=True)
        if listed.returncode != 0:
            self.skipTest("the sources are not a git checkout")
        scratch = tempfile.mkdtemp(prefix="drivetab-readme-")
        self.addCleanup(shutil.rmtree, scratch, ignore_errors=True)
        self.tree = os.path.join(scratch, "drivetab")
        self.home = os.path.join(scratch, "home")
        os.mkdir(self.home)
        for name in listed.stdout.decode().split("\0"):
            source = os.path.join(ROOT, name)
            if name and os.path.isfile(source):
                os.makedirs(os.path.dirname(os.path.join(self.tree, name)), exist_ok=True)
                shutil.copy2(source, os.path.join(self.tree, name))
        # A repository of its own, to tell afterwards what following the
        # README changed or left behind.
        self.git("init", "-q")
        self.git("add", "-A")
        self.git("-c", "user.name=readme", "-c", "user.email=readme@example.org", "commit", "-q",
                 "-m", "as copied")
        with open(os.path.join(self.tree, "README.md"), encoding="utf-8") as f:
            self.readme = f.read()

    def git(self, *args):
        return subprocess.run(["git", "-C", self.tree, *args], capture_output=True, check=True,
                              stdin=subprocess.DEVNULL, env=dict(os.environ, HOME=self.home))

    def assertClean(self, p, status=0):
        self.assertEqual(b"", p.stderr, p.stdout[-2000:])
        self.assertEqual(status, p.returncode, p.stdout[-2000:])

    def test_followed_top_to_bottom(self):
        shell = Shell(self.tree, self.home)
        sample_start = start_lines(b"karvo.7700", SAMPLE_DATE, SAMPLE_VERSION)
        sample_screen = listing(SAMPLE_DRIVES) + PROMPT

        # Set-up: the first command builds, makes the sample and starts the
        # program, which Q quits; GoogleTest is not even looked for.
        first = section_commands(self.readme, "Set-up")[0]
        p = shell.run(first, b"q\n")
        self.assertClean(p, 1)
        self.assertTrue(p.stdout.endswith(sample_start + sample_screen), p.stdout[-2000:])
        with open(os.path.join(self.tree, "build", "CMakeCache.txt")) as f:
            cache = f.read()
        self.assertIn("DRIVETAB_TESTS:BOOL=OFF", cache)
        self.assertNotIn("GTest", cache)
        self.assertEqual(self.tree, shell.cwd)

        # Trying it safely: the generator's help, an image in a scratch
        # directory under HOME, and the program on it.
        help_, make, start, look = section_commands(self.readme, "Trying it safely")
        p = shell.run(help_)
        self.assertClean(p)
        self.assertTrue(p.stdout.startswith(b"Usage: drivetab-sample-image "), p.stdout)
        self.assertClean(shell.run(make))
        tried = os.path.join(self.home, "drivetab-try", "karvo.7700")
        self.assertEqual(read_file(os.path.join(self.tree, "karvo.7700")), read_file(tried))
        p = shell.run(start, b"q\n")
        self.assertClean(p, 1)
        self.assertEqual(start_lines(tried.encode(), SAMPLE_DATE, SAMPLE_VERSION)
                         + sample_screen, p.stdout)
        # A look at the table without answers: shown, quit, nothing written.
        p = shell.run(look, b"s\n")
        self.assertClean(p, 1)
        self.assertEqual(start_lines(tried.encode(), SAMPLE_DATE, SAMPLE_VERSION)
                         + sample_screen + b"\n", p.stdout)
        self.assertEqual(["karvo.7700"], os.listdir(os.path.dirname(tried)))

        # The scripted run, on the sample of the first command.
        block = test_readme.readme_section("script")
        p = shell.run("\n".join(block_commands(block)))
        self.assertClean(p)
        shown = [line for line in block.splitlines() if not line.startswith("$ ")]
        self.assertEqual("\n".join(shown) + "\n", p.stdout.decode())

        # The examples from scripts, on the same sample.
        block = test_readme.readme_section("from-scripts")
        p = shell.run("\n".join(block_commands(block)))
        self.assertClean(p)
        shown = [line for line in block.splitlines() if not line.startswith("$ ")]
        self.assertEqual("\n".join(shown) + "\n", p.stdout.decode())

        # The addr2line example, with the addresses of this build's report.
        block = test_readme.readme_section("addr2line")
        failing, resolve = block_commands(block)
        p = shell.run(failing)
        self.assertEqual(b"", p.stderr)
        self.assertRegex(p.stdout, report_pattern(2))
        addresses = re.findall(rb"  \$([0-9A-F]{8})\n", p.stdout)
        words = shlex.split(resolve)
        resolve = shlex.join([w for w in words if not w.startswith("0x")]
                             + ["0x" + a.decode() for a in addresses])
        p = shell.run(resolve)
        self.assertClean(p)
        expected = block.split("$ addr2line", 1)[1].splitlines()[1:]
        found = p.stdout.decode().splitlines()
        self.assertEqual(len(expected), len(found), found)
        for i in range(0, len(found), 2):
            self.assertEqual(expected[i], found[i])
            # The same file and line under src/ as the README shows.
            self.assertTrue(found[i + 1].startswith(self.tree + "/src/"), found[i + 1])
            self.assertEqual(expected[i + 1][expected[i + 1].index("/src/"):],
                             found[i + 1].split(" ")[0][len(self.tree):])

        # Nothing tracked was changed, and the examples left nothing behind:
        # what stays is the build and the sample of the first command.
        self.assertEqual(self.tree, shell.cwd)
        self.assertEqual(b"", self.git("status", "--porcelain").stdout)
        self.assertEqual(b"!! build/\n!! karvo.7700\n",
                         self.git("status", "--porcelain", "--ignored").stdout)


if __name__ == "__main__":
    unittest.main()
