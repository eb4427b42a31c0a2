"""A soak of random dialogues against the sample image: random menu keys,
names of 0 to 60 bytes with control bytes, numbers in every syntax (invalid
ones included), LF, CRLF and CR line ends, and input that ends early. Each
dialogue is played through a model of how the program reads its answers, which
gives the exact exit status and the exact saved file; the run must match it,
with standard error empty, a directory left exactly as it was by every end but
a save, and a saved file that loads again and is written back byte for byte by
a second save.

The dialogues follow from a seed, so a failure can be replayed:
DRIVETAB_SOAK_SEED (default 7700) and DRIVETAB_SOAK_RUNS (default 3000 under
the sanitizers, 500 otherwise) set them; DRIVETAB_SOAK_JOBS the parallel runs."""

import concurrent.futures
import dataclasses
import os
import random
import shutil
import sys
import tempfile
import time
import unittest

from model import (NUMBER_FIELDS, PROMPT, decode_image, encode_image, output_name, rename_entry,
                   set_field)
from runner import EMULATED, SANITIZED, make_image, report_pattern, run, write_file
from snapshot import directory_files

NAME = "karvo.7700"
SAVED = output_name(NAME)
LF, CR = 10, 13


def scratch_base():
    """A directory for the runs' images: a memory file system when there is
    one, since every save flushes its file and directory to storage."""
    base = os.environ.get("DRIVETAB_TEST_TMP")
    if base:
        return base
    if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK):
        return "/dev/shm"
    return tempfile.gettempdir()


# How the program reads its answers, and what the menu does with them.

class Answers:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def peek(self):
        return self.data[self.pos] if self.pos < len(self.data) else None

    def key(self):
        c = self.peek()
        if c is not None:
            self.pos += 1
        return c

    def skip_line(self):
        while True:
            b = self.key()
            if b is None or b == LF:
                return
            if b == CR:
                if self.peek() == LF:
                    self.pos += 1
                return

    def line(self, limit=50):
        start = self.pos
        while self.pos - start < limit and self.peek() not in (None, LF, CR):
            self.pos += 1
        return self.data[start:self.pos]

    def number(self):
        """The value, or None for an invalid numeral."""
        while self.peek() is not None and self.peek() <= 32:
            self.pos += 1
        if self.peek() is None:
            return 0
        start = self.pos
        while self.pos - start < 255 and self.peek() is not None and self.peek() > 32:
            self.pos += 1
        return numeral_value(self.data[start:self.pos])


def numeral_value(numeral):
    i = 0
    if numeral[:1] == b"-":
        return None
    if numeral[:1] == b"+":
        i = 1
    base = 10
    rest = numeral[i:]
    if rest[:1] in (b"$", b"x", b"X"):
        base, i = 16, i + 1
    elif rest[:1] == b"%":
        base, i = 2, i + 1
    elif rest[:1] == b"&":
        base, i = 8, i + 1
    elif rest[:2] in (b"0x", b"0X"):
        base, i = 16, i + 2
    if i == len(numeral):
        return None
    value = 0
    for c in numeral[i:]:
        digit = int(chr(c), 16) if chr(c) in "0123456789abcdefABCDEF" else 99
        if digit >= base:
            return None
        value = value * base + digit
        if value > 0xFFFFFFFF:
            return None
    return value


def play(answers, store):
    """Plays the dialogue on store; returns the exit status and how the output
    ends: "save", "quit", "end" (input ended at the menu) or "invalid"."""
    while True:
        key = answers.key()
        if key is None:
            return 1, "end"
        answers.skip_line()
        key = ord(chr(key).upper()) if 97 <= key <= 122 else key
        if key == ord("Q"):
            return 1, "quit"
        if ord("0") <= key <= ord("7") and not edit(answers, store, key - ord("0")):
            return 106, "invalid"
        if key == ord("S"):
            return 0, "save"


def edit(answers, store, i):
    rename_entry(store, i, answers.line())
    answers.skip_line()
    for field in NUMBER_FIELDS:
        n = answers.number()
        if n is None:
            return False
        answers.skip_line()
        set_field(store, i, field, n)
    return True


# Random dialogues.

CONTROL = [b for b in range(32) if b not in (LF, CR)] + [127]


def line_end(rng):
    return rng.choice((b"\n", b"\n", b"\n", b"\r\n", b"\r\n", b"\r"))


def random_name(rng):
    length = rng.choice((0, 0, 1, 14, 15, 16, 49, 50, 51, 60, rng.randint(0, 60)))
    out = bytearray()
    for _ in range(length):
        kind = rng.random()
        if kind < 0.7:
            out.append(rng.randint(32, 126))
        elif kind < 0.9:
            out.append(rng.choice(CONTROL))
        else:
            out.append(rng.randint(128, 255))
    if out and rng.random() < 0.05:
        # A carriage return ends the answer early; the rest meets the next prompt.
        out[rng.randrange(len(out))] = CR
    return bytes(out)


def random_numeral(rng):
    if rng.random() < 0.04:  # invalid: ends the run with 106
        return rng.choice((b"4294967296", b"99999999999", b"-5", b"-0", b"12x", b"$", b"0x",
                           b"+", b"%2", b"&8", b"00x5", b"abc", b"$G", b"1.5", b"+-1",
                           bytes(rng.randint(33, 126) for _ in range(rng.randint(1, 4)))))
    value = rng.choice((0, 1, 4, 255, 256, 300, 615, 65535, 65536, 65537, 70000,
                        0xFFFFFFFF, rng.randint(0, 99999), rng.randint(0, 0xFFFFFFFF)))
    form = rng.randint(0, 7)
    if form == 1:
        return b"+%d" % value
    if form == 2:
        digits = b"%X" % value if rng.random() < 0.5 else b"%x" % value
        return rng.choice((b"$", b"x", b"X", b"0x", b"0X", b"+$")) + digits
    if form == 3:
        return b"%" + bin(value)[2:].encode()
    if form == 4:
        return b"&" + oct(value)[2:].encode()
    if form == 5:
        return b"0" * rng.randint(1, 5) + b"%d" % value
    if form == 6:
        return b"0" * rng.randint(250, 300) + b"7"  # longer than a numeral holds
    if form == 7:
        return b"%d %d" % (value, rng.randint(0, 9))
    return b"%d" % value


def random_number(rng):
    out = b""
    if rng.random() < 0.1:
        out += line_end(rng)  # an empty line first: the number comes on the next
    blanks = (b"", b"", b" ", b"\t", b"  \t")
    return out + rng.choice(blanks) + random_numeral(rng) + rng.choice(blanks) + line_end(rng)


def random_key_line(rng):
    kind = rng.random()
    if kind < 0.55:
        key = b"%d" % rng.randint(0, 7)
    elif kind < 0.65:
        key = rng.choice((b"8", b"9", b"", b" 3", b"x", b"\x1a", b"\x00"))
    elif kind < 0.75:
        key = bytes([rng.randint(0, 255)])
    else:
        key = b"%d" % rng.randint(0, 9) + rng.choice((b"abc", b" 5", b"q", b"\t"))
    return key + line_end(rng)


def random_dialogue(rng):
    out = b""
    for _ in range(rng.randint(0, 5)):
        line = random_key_line(rng)
        out += line
        if ord("0") <= line[0] <= ord("7"):
            out += random_name(rng) + line_end(rng)
            out += b"".join(random_number(rng) for _ in range(4))
    finish = rng.random()
    if finish < 0.55:
        out += rng.choice((b"S", b"s", b"S ignored")) + line_end(rng)
    elif finish < 0.7:
        out += rng.choice((b"Q", b"q")) + line_end(rng)
    elif finish < 0.85:
        out = out[:rng.randint(0, len(out))]  # the input ends early
    return out


class Soak(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.base = tempfile.mkdtemp(prefix="drivetab-soak-", dir=scratch_base())
        cls.image = make_image(os.path.join(cls.base, NAME))
        cls.loaded = decode_image(cls.image)
        cls.store = cls.loaded.store

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.base, ignore_errors=True)

    def check(self, answers):
        """Runs one dialogue; returns what went wrong, or None, and the status
        (with "+" for a save that changed the image)."""
        store = bytearray(self.store)
        status, ending = play(Answers(answers), store)
        outcome = "0+" if status == 0 and store != self.store else status
        directory = tempfile.mkdtemp(dir=self.base)
        try:
            write_file(os.path.join(directory, NAME), self.image)
            r = run([], answers, cwd=directory)
            if r.stderr:
                return "standard error: %r" % r.stderr[:300], status
            if r.status != status:
                return "status %d, expected %d; output ends %r" % (
                    r.status, status, r.stdout[-300:]), status
            if not r.stdout.startswith(b"Reading " + NAME.encode() + b"\n"):
                return "output begins %r" % r.stdout[:100], status
            tails = {"save": PROMPT + b"Saving to " + SAVED.encode() + b"\n", "quit": PROMPT,
                     "end": PROMPT + b"\n"}
            if ending == "invalid":
                if not report_pattern(106).match(r.stdout.split(b"): ")[-1]):
                    return "no report of 106 after the prompt: %r" % r.stdout[-300:], status
            elif not r.stdout.endswith(tails[ending]):
                return "output ends %r, expected %r" % (r.stdout[-200:], tails[ending]), status
            expected = {NAME: self.image}
            if status == 0:
                expected[SAVED] = encode_image(dataclasses.replace(self.loaded, store=store))
            files = directory_files(directory)
            if files != expected:
                return "files %s differ from %s" % (
                    sorted((n, len(b)) for n, b in files.items()),
                    sorted((n, len(b)) for n, b in expected.items())), status
            if status == 0:
                again = run([SAVED], b"S\n", cwd=directory)
                if again.status != 0 or again.stderr or directory_files(directory) != expected:
                    return "a second save of the saved file changes it (status %d, %r)" % (
                        again.status, again.stdout[-200:] + again.stderr[:200]), status
            return None, outcome
        finally:
            shutil.rmtree(directory, ignore_errors=True)

    def test_random_dialogues(self):
        seed = int(os.environ.get("DRIVETAB_SOAK_SEED", "7700"))
        # Under an emulator each run spends most of its time starting: fewer
        # dialogues there, each of them checked alike.
        default_runs = "3000" if SANITIZED else "150" if EMULATED else "500"
        runs = int(os.environ.get("DRIVETAB_SOAK_RUNS", default_runs))
        jobs = int(os.environ.get("DRIVETAB_SOAK_JOBS", str(min(8, os.cpu_count() or 4))))
        dialogues = [random_dialogue(random.Random(seed * 1000003 + i)) for i in range(runs)]
        started = time.monotonic()
        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            results = list(pool.map(self.check, dialogues))
        seconds = time.monotonic() - started

        outcomes = [outcome for _, outcome in results]
        counts = {"saved": outcomes.count(0) + outcomes.count("0+"), "saved edited":
                  outcomes.count("0+"), "ended with 1": outcomes.count(1),
                  "ended with 106": outcomes.count(106)}
        print("\n%d dialogues (seed %d) in %.1f s: %s" % (
            runs, seed, seconds, ", ".join("%d %s" % (n, what) for what, n in counts.items())),
            file=sys.stderr)
        self.maxDiff = None
        failures = ["dialogue %d %r: %s" % (i, dialogues[i], problem)
                    for i, (problem, _) in enumerate(results) if problem]
        self.assertEqual([], failures[:5], "%d of %d dialogues failed" % (len(failures), runs))
        # Every way of ending must have been met, or the soak proves little.
        if runs >= 100:
            for what, count in counts.items():
                self.assertGreater(count, runs // 20, "too few dialogues %s" % what)

if __name__ == "__main__":
    unittest.main()
