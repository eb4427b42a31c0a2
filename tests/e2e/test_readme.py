"""The README and the developers' document must not go stale: the README's
terminal transcript is replayed through a pseudo-terminal and compared with
what the program shows, its scripted example is run, the addr2line example is
tried on a real report, and every sentence that a test quotes stands word for
word where the test says, in the README, the manual page or the developers'
document."""

import os
import re
import shlex
import subprocess
import unittest

from runner import (ADDR2LINE, DRIVETAB, HERE, ROOT, Case, launcher, program_command, read_file,
                    report_pattern)
from terminal import PtyScreen

README = os.path.join(ROOT, "README.md")
DEVELOPMENT = os.path.join(ROOT, "docs", "development.md")
PAGE = os.path.join(ROOT, "drivetab.1")
# The documents whose fenced blocks and tables the tests read, by marker.
MARKED = (README, DEVELOPMENT)
SOURCES = os.path.join(ROOT, "src")

# The texts after which the program waits for an answer; whatever follows one
# of them on a transcript line is what the user typed.
ANSWER_LINE = re.compile(
    r"^((?:Enter Number to change or \(S\)ave, \(Q\)uit: )"
    r"|(?:name \(.*\): )"
    r"|(?:(?:Cylinders|rwc|wpc|Heads) \(Enter 0 for \d+\): ))(.*)$")


def marked(marker):
    """The text between <!-- marker --> and <!-- /marker --> in the one
    document of the README and the developers' document that holds it."""
    found = []
    for document in MARKED:
        with open(document, encoding="utf-8") as f:
            m = re.search(r"<!-- %s -->(.*?)<!-- /%s -->" % (marker, marker), f.read(), re.S)
        if m is not None:
            found.append(m.group(1))
    if len(found) != 1:
        raise AssertionError("README.md and docs/development.md hold %d %s blocks, not one"
                             % (len(found), marker))
    return found[0]


def readme_section(marker):
    """The body of the fenced code block between <!-- marker --> and
    <!-- /marker --> in the README or the developers' document."""
    m = re.fullmatch(r"\s*```[a-z]*\n(.*?)```\s*", marked(marker), re.S)
    if m is None:
        raise AssertionError("the %s block is no fenced code block" % marker)
    return m.group(1)


def readme_table(marker):
    """The first cells of the table rows between <!-- marker --> and <!-- /marker -->."""
    rows = [line for line in marked(marker).splitlines() if line.startswith("|")]
    return [row.strip("|").split("|")[0].strip() for row in rows[2:]]


def split_command(block):
    """A transcript block: its first line is "$ " and the command, the rest
    what the terminal showed. Gives (arguments, shown text)."""
    first, _, shown = block.partition("\n")
    if not first.startswith("$ "):
        raise AssertionError("the transcript does not start with a command: %r" % first)
    return shlex.split(first[2:]), shown


def example_and_clean_up(block):
    """The "$ " commands of an example block, split into the example and the
    "rm" commands at its end that remove what it made."""
    commands = [line[2:] for line in block.splitlines() if line.startswith("$ ")]
    end = len(commands)
    while end > 0 and commands[end - 1].startswith("rm "):
        end -= 1
    if end == len(commands):
        raise AssertionError("the example leaves what it made: %r" % commands[-1])
    return commands[:end], commands[end:]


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


# How a test names the promise it proves: the document, a colon and the
# sentence, or the row of a table, word for word in quotation marks, in its
# docstring or its class's: README: "...", drivetab.1: "..." (as groff
# renders the page) or docs/development.md: "...".
DOCUMENTS = {"README": README, "drivetab.1": PAGE, "docs/development.md": DEVELOPMENT}
_NAMES = "|".join(re.escape(name) for name in DOCUMENTS)
# A quote ends at a quotation mark that ends a word: before a blank, the
# docstring's end or a stop.
QUOTE = re.compile(r'(%s): "(.*?)"(?=[.,;:)]?(?:\s|\Z))' % _NAMES, re.S)


def words(text):
    return " ".join(text.split())


def rendered_page(page=PAGE):
    """The manual page's text as groff renders it for a terminal, without
    hyphenation, its words normalised: what a reader of `man -l` sees."""
    p = subprocess.run(["groff", "-man", "-Tascii", "-P-cbou", "-rLL=80n", "-rLT=80n", "-rHY=0",
                        page], capture_output=True, stdin=subprocess.DEVNULL, check=True,
                       timeout=60)
    # Without hyphenation a line that ends in a hyphen ends in a word's own.
    return words(re.sub(r"-\n\s+", "-", p.stdout.decode("ascii")))


def document_words(name):
    """The words of the document that a quote names, as a reader sees them."""
    if name == "drivetab.1":
        return rendered_page()
    with open(DOCUMENTS[name], encoding="utf-8") as f:
        return words(f.read())


def quoted_promises():
    """(test module, name, document, quoted text) for every quote of the
    README, the manual page or the developers' document in the docstrings of
    the end-to-end tests."""
    import ast
    quotes = []
    for name in sorted(os.listdir(HERE)):
        if not (name.startswith("test_") and name.endswith(".py")):
            continue
        with open(os.path.join(HERE, name), encoding="utf-8") as f:
            tree = ast.parse(f.read())
        for node in ast.walk(tree):
            if isinstance(node, (ast.ClassDef, ast.FunctionDef)):
                for document, quote in QUOTE.findall(ast.get_docstring(node) or ""):
                    quotes.append((name, node.name, document, words(quote)))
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
        # transcript, so it must save the same image; its last command
        # removes what it made.
        commands = readme_section("script")
        transcript_args, shown = split_command(readme_section("transcript"))
        self.image("karvo.7700")
        run_on_terminal([*program_command(), *transcript_args[1:]], answers_in(shown),
                        self.dir)
        by_terminal = read_file(self.path("karvo.7700.new"))
        os.remove(self.path("karvo.7700.new"))
        os.mkdir(self.path("build"))
        os.symlink(launcher(), self.path("build/drivetab"))
        before = sorted(os.listdir(self.dir))
        lines, clean_up = example_and_clean_up(commands)
        expected = [line for line in commands.splitlines() if not line.startswith("$ ")]
        p = subprocess.run(["bash", "-c", "\n".join(lines)], cwd=self.dir,
                           capture_output=True, stdin=subprocess.DEVNULL, timeout=60)
        self.assertEqual(b"", p.stderr)
        self.assertEqual("\n".join(expected) + "\n", p.stdout.decode())
        self.assertEqual(by_terminal, read_file(self.path("karvo.7700.new")))
        self.assertLeavesNothing(clean_up, before)

    def test_the_examples_from_scripts_give_what_the_readme_says(self):
        commands = readme_section("from-scripts")
        self.image("karvo.7700")
        os.mkdir(self.path("build"))
        os.symlink(launcher(), self.path("build/drivetab"))
        before = sorted(os.listdir(self.dir))
        lines, clean_up = example_and_clean_up(commands)
        expected = [line for line in commands.splitlines() if not line.startswith("$ ")]
        # Options may follow the image: the dry run names it first.
        self.assertEqual(["--list", "--list", "--check", "--set", "--list", "try.img", "--set",
                          "--list"], [shlex.split(line)[1] for line in lines])
        p = subprocess.run(["bash", "-c", "\n".join(lines)], cwd=self.dir,
                           capture_output=True, stdin=subprocess.DEVNULL, timeout=60)
        self.assertEqual(b"", p.stderr)
        self.assertEqual("\n".join(expected) + "\n", p.stdout.decode())
        # The dry run wrote nothing, and -i saved over the image itself.
        self.assertEqual(sorted(before + ["try.img"]), sorted(os.listdir(self.dir)))
        self.assertLeavesNothing(clean_up, before)

    def assertLeavesNothing(self, clean_up, before):
        """The example's clean-up leaves the directory as it found it."""
        p = subprocess.run(["bash", "-c", "\n".join(clean_up)], cwd=self.dir,
                           capture_output=True, stdin=subprocess.DEVNULL, timeout=60)
        self.assertEqual((b"", b"", 0), (p.stdout, p.stderr, p.returncode))
        self.assertEqual(before, sorted(os.listdir(self.dir)))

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
        """A test that quotes the README, the manual page or the developers'
        document proves that promise; a quote that is no longer where it says
        means that the document or the test has changed without the other."""
        texts = {name: document_words(name) for name in DOCUMENTS}
        quotes = quoted_promises()
        self.assertGreaterEqual(len(quotes), 20, "the tests quote hardly any promise")
        self.assertIn("test_in_place.py", {module for module, _, _, _ in quotes})
        for module, test, document, quote in quotes:
            with self.subTest(test="%s %s" % (module, test), document=document):
                self.assertTrue(quote in texts[document], quote)
        for document in DOCUMENTS:
            self.assertNotIn(words("Such a file can be left cut, short."), texts[document])

    def test_common_reports_are_codes_of_the_program(self):
        rows = readme_table("common-reports")
        self.assertEqual(["2", "5", "100", "101", "106"], rows)
        self.assertLessEqual(set(rows), program_codes())


if __name__ == "__main__":
    unittest.main()
