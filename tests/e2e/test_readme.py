"""The README must not go stale: its terminal transcript is replayed through a
pseudo-terminal and compared with what the program shows, its scripted
example is run, its addr2line example is tried on a real report, and its
table of exit statuses must name exactly the codes the program can give."""

import os
import re
import shlex
import subprocess
import unittest

from runner import (ADDR2LINE, DRIVETAB, HERE, ROOT, Case, launcher, program_command, read_file,
                    report_pattern)
from terminal import PtyScreen

README = os.path.join(ROOT, "README.md")
SOURCES = os.path.join(ROOT, "src")

# The texts after which the program waits for an answer; whatever follows one
# of them on a transcript line is what the user typed.
ANSWER_LINE = re.compile(
    r"^((?:Enter Number to change or \(S\)ave, \(Q\)uit: )"
    r"|(?:name \(.*\): )"
    r"|(?:(?:Cylinders|rwc|wpc|Heads) \(Enter 0 for \d+\): ))(.*)$")


def readme_section(marker):
    """The body of the fenced code block between <!-- marker --> and
    <!-- /marker --> in the README."""
    with open(README, encoding="utf-8") as f:
        text = f.read()
    m = re.search(r"<!-- %s -->\s*```[a-z]*\n(.*?)```\s*<!-- /%s -->" % (marker, marker),
                  text, re.S)
    if m is None:
        raise AssertionError("README.md has no %s block" % marker)
    return m.group(1)


def readme_table(marker):
    """The first cells of the table rows between <!-- marker --> and <!-- /marker -->."""
    with open(README, encoding="utf-8") as f:
        text = f.read()
    m = re.search(r"<!-- %s -->(.*?)<!-- /%s -->" % (marker, marker), text, re.S)
    if m is None:
        raise AssertionError("README.md has no %s table" % marker)
    rows = [line for line in m.group(1).splitlines() if line.startswith("|")]
    return [row.strip("|").split("|")[0].strip() for row in rows[2:]]


def split_command(block):
    """A transcript block: its first line is "$ " and the command, the rest
    what the terminal showed. Gives (arguments, shown text)."""
    first, _, shown = block.partition("\n")
    if not first.startswith("$ "):
        raise AssertionError("the transcript does not start with a command: %r" % first)
    return shlex.split(first[2:]), shown


def answers_in(shown):
    """The (prompt text so far, typed answer) pairs of a transcript, in order."""
    pairs = []
    for line in shown.splitlines():
        m = ANSWER_LINE.match(line)
        if m:
            pairs.append((m.group(1), m.group(2)))
    return pairs


def run_on_terminal(args, answers, cwd, timeout=10.0):
    """Runs the program with standard input and output on one pseudo-terminal
    in its normal (cooked, echoing) mode, as a user's shell would start it.
    Each answer is typed only once its prompt is visible and the program waits,
    so the echo lands where a user sees it. Gives (screen text with "\\r\\n"
    read as "\\n", exit status, standard error)."""
    master, slave = os.openpty()
    p = subprocess.Popen(args, stdin=slave, stdout=slave, stderr=subprocess.PIPE, cwd=cwd,
                         start_new_session=True)
    os.close(slave)
    screen = PtyScreen(master)
    try:
        for prompt, answer in answers:
            # Only text after the previous answer counts: a prompt shown twice
            # in a row must really have been shown again.
            screen.wait_for(prompt.encode(), timeout, since=len(screen.data))
            os.write(master, answer.encode() + b"\n")
        status = p.wait(timeout=timeout)
        screen.drain(0.3)
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()
        os.close(master)
    err = p.stderr.read()
    p.stderr.close()
    return screen.data.replace(b"\r\n", b"\n").decode("latin-1"), status, err


def program_codes():
    """Every exit status the program can give by its own choice: the fixed
    failure codes, the codes of the error-number table, 65 for an illegal hex
    character, 64 for a usage error of the options, 0 for a save and 1 for
    quit (or, with --check, a finding)."""
    with open(os.path.join(SOURCES, "console", "failure.h")) as f:
        header = f.read()
    with open(os.path.join(SOURCES, "console", "failure.cc")) as f:
        body = f.read()
    with open(os.path.join(SOURCES, "image", "reader.h")) as f:
        reader = f.read()
    named = dict(re.findall(r"constexpr std::uint16_t (k\w+) = (\d+);", header))
    codes = set(named.values())
    table = body[body.index("failureCodeFor"):body.index("default:")]
    for value in re.findall(r"return (\w+);", table):
        codes.add(named.get(value, value))
    codes.add(re.search(r"kIllegalHexStatus = (\d+);", reader).group(1))
    with open(os.path.join(SOURCES, "app", "command_line.h")) as f:
        codes.add(re.search(r"kUsageError = (\d+);", f.read()).group(1))
    return codes | {"0", "1"}


# How a test names the promise it proves: README: "the sentence, or the row
# of a table, word for word", in its docstring or its class's.
QUOTE = re.compile(r'README: "(.*?)"(?=\s*(?:README:|\Z))', re.S)


def words(text):
    return " ".join(text.split())


def quoted_promises():
    """(test module, name, quoted text) for every README quote in the
    docstrings of the end-to-end tests."""
    import ast
    quotes = []
    for name in sorted(os.listdir(HERE)):
        if not (name.startswith("test_") and name.endswith(".py")):
            continue
        with open(os.path.join(HERE, name), encoding="utf-8") as f:
            tree = ast.parse(f.read())
        for node in ast.walk(tree):
            if isinstance(node, (ast.ClassDef, ast.FunctionDef)):
                for quote in QUOTE.findall(ast.get_docstring(node) or ""):
                    quotes.append((name, node.name, words(quote)))
    return quotes


class Readme(Case):
    def test_transcript_is_what_a_terminal_shows(self):
        args, shown = split_command(readme_section("transcript"))
        self.assertEqual(["build/drivetab"], args[:1])
        original = self.image("karvo.7700")
        answers = answers_in(shown)
        self.assertTrue(answers, "the transcript holds no answers")
        screen, status, err = run_on_terminal([*program_command(), *args[1:]], answers,
                                             self.dir)
        self.assertEqual(b"", err)
        self.assertEqual(shown, screen)
        self.assertEqual(0, status)
        saved = read_file(self.path("karvo.7700.new"))
        self.assertNotEqual(original, saved)
        self.assertEqual(original, read_file(self.path("karvo.7700")))

    def test_scripted_run_gives_what_the_readme_says(self):
        # The script example in the README feeds the same answers as the
        # transcript, so it must save the same image.
        commands = readme_section("script")
        transcript_args, shown = split_command(readme_section("transcript"))
        self.image("karvo.7700")
        run_on_terminal([*program_command(), *transcript_args[1:]], answers_in(shown),
                        self.dir)
        by_terminal = read_file(self.path("karvo.7700.new"))
        os.remove(self.path("karvo.7700.new"))
        os.mkdir(self.path("build"))
        os.symlink(launcher(), self.path("build/drivetab"))
        lines = [line[2:] for line in commands.splitlines() if line.startswith("$ ")]
        expected = [line for line in commands.splitlines() if not line.startswith("$ ")]
        p = subprocess.run(["bash", "-c", "\n".join(lines)], cwd=self.dir,
                           capture_output=True, stdin=subprocess.DEVNULL, timeout=60)
        self.assertEqual(b"", p.stderr)
        self.assertEqual("\n".join(expected) + "\n", p.stdout.decode())
        self.assertEqual(by_terminal, read_file(self.path("karvo.7700.new")))

    def test_the_examples_from_scripts_give_what_the_readme_says(self):
        commands = readme_section("from-scripts")
        self.image("karvo.7700")
        os.mkdir(self.path("build"))
        os.symlink(launcher(), self.path("build/drivetab"))
        lines = [line[2:] for line in commands.splitlines() if line.startswith("$ ")]
        expected = [line for line in commands.splitlines() if not line.startswith("$ ")]
        # Options may follow the image: the dry run names it first.
        self.assertEqual(["--list", "--list", "--check", "--set", "--list", "try.img", "--set",
                          "--list"], [shlex.split(line)[1] for line in lines])
        p = subprocess.run(["bash", "-c", "\n".join(lines)], cwd=self.dir,
                           capture_output=True, stdin=subprocess.DEVNULL, timeout=60)
        self.assertEqual(b"", p.stderr)
        self.assertEqual("\n".join(expected) + "\n", p.stdout.decode())
        # The dry run wrote nothing, and -i saved over the image itself.
        self.assertEqual(["build", "karvo.7700", "try.img"], sorted(os.listdir(self.dir)))

    def test_addr2line_names_the_lines_of_a_report(self):
        block = readme_section("addr2line")
        commands = [line[2:] for line in block.splitlines() if line.startswith("$ ")]
        self.assertEqual(2, len(commands), block)
        args = shlex.split(commands[0])
        self.assertEqual("build/drivetab", args[0])
        r = self.run_ok(args[1:], b"", program=DRIVETAB)
        self.assertRegex(r.stdout, report_pattern(2))
        addresses = re.findall(rb"  \$([0-9A-F]{8})\n", r.stdout)
        shown = block.split("$ addr2line", 1)[1].splitlines()[1:]
        self.assertEqual(len(addresses) * 2, len(shown), "one name and one line per address")
        p = subprocess.run([ADDR2LINE, "-f", "-C", "-e", DRIVETAB,
                            *["0x" + a.decode() for a in addresses]],
                           capture_output=True, text=True, stdin=subprocess.DEVNULL, check=True)
        found = p.stdout.splitlines()
        for i in range(0, len(found), 2):
            self.assertEqual(shown[i], found[i])
            # The very line of each call, in the file under src/ that the
            # README names: an address that pointed past the call would
            # name the next line.
            place = found[i + 1].split(" ")[0]
            self.assertTrue(place.startswith(SOURCES + "/"), found[i + 1])
            self.assertEqual(shown[i + 1][shown[i + 1].index("/src/") + 1:],
                             os.path.relpath(place, ROOT))

    def test_quoted_promises_stand_in_the_readme_word_for_word(self):
        """A test that quotes the README proves that promise; a quote that
        is no longer in it means that the README or the test has changed
        without the other."""
        with open(README, encoding="utf-8") as f:
            readme = words(f.read())
        quotes = quoted_promises()
        self.assertGreaterEqual(len(quotes), 20, "the tests quote hardly any promise")
        self.assertIn("test_in_place.py", {module for module, _, _ in quotes})
        for module, test, quote in quotes:
            with self.subTest(test="%s %s" % (module, test)):
                self.assertIn(quote, readme)
        self.assertNotIn(words("Such a file can be left cut, short."), readme)

    def test_exit_status_table_names_every_code(self):
        rows = readme_table("exit-status")
        numbers = {row for row in rows if row.isdigit()}
        self.assertEqual(program_codes(), numbers)
        self.assertEqual(len(numbers) + 1, len(rows), "one row per code and one for the rest")

    def test_common_reports_are_codes_of_the_program(self):
        rows = readme_table("common-reports")
        self.assertEqual(["2", "5", "100", "101", "106"], rows)
        self.assertLessEqual(set(rows), program_codes())


if __name__ == "__main__":
    unittest.main()
