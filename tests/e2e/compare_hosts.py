"""This build's programs beside those of a native reference build (its build
directory in DRIVETAB_REFERENCE): the sample generator must write the same
images, and the same scripted runs must show the same bytes, end with the same
status and leave the same files. addr2line must name a source line for the
location of a failure report and for every call of its chain, up to main; and
where this build was made like the reference (the same compiler and build
type, so that the same calls are inlined), the same function and line."""

import os
import re
import subprocess
import unittest

from runner import ADDR2LINE, DRIVETAB, Case, Result, make_image, read_file, write_file
from snapshot import directory_files

REFERENCE = os.environ.get("DRIVETAB_REFERENCE", "")
SAME_LINES = os.environ.get("DRIVETAB_LINES_MATCH", "0") == "1"
REPORT = re.compile(rb"Runtime error (\d+) at \$([0-9A-F]{8})\n((?:  \$[0-9A-F]{8}\n)+)\n\Z")

# Generator options whose images both generators must write alike.
GENERATED = [
    (),
    ("--record-size", "252", "--data-bytes", "65536", "--address", "0xFFFF00"),
    ("--bad-checksum", "1", "--bad-checksum", "300", "--s4-after", "3", "--s5-after", "8",
     "--trailer-bytes", "1000", "--seed", "77"),
    ("--records", "1001", "--record-size", "0", "--no-date", "--date-count", "0"),
    ("--name", "3=Test Drive", "--drive", "3=615,300,300,4,5,0,171", "--no-s8"),
]

# Every entry renamed (with a control byte, and beyond 15 characters) and
# given numbers in each syntax, 65537 keeping its low 16 bits.
EVERY_ENTRY = b"".join(b"%d\nEntry\x01%d with a long name\n$1F%d\n0x2%d\n%%101\n&17\n"
                       % (i, i, i, i) for i in range(8)) + b"5\n\n65537\n0\n0\n0\ns\n"


def sample(*options):
    return lambda path: make_reference_image(path, *options)


def cut_sample(path):
    make_reference_image(path, "--no-s8")
    write_file(path, read_file(path)[:-7])


def lower_case_digit(path):
    data = bytearray(make_reference_image(path, "--no-s8"))
    at = data.index(b"A", len(data) // 2)
    data[at:at + 1] = b"a"
    write_file(path, data)


# (what, image name, how the image is made or None, arguments, answers).
RUNS = [
    ("the README's session", "karvo.7700", sample(), [], b"2\nTalon HX-42\n830\n0\n415\n0\ns\n"),
    ("every entry edited", "karvo.7700", sample(), [], EVERY_ENTRY),
    ("quit", "karvo.7700", sample(), [], b"q\n"),
    ("warnings, unknown placing of S4 and S5, a long trailer", "x.img", sample(*GENERATED[2]),
     ["x.img"], b"7\nlast\n1\n2\n3\n4\nS\n"),
    ("a full DataStore at the top of the address space", "x.new", sample(*GENERATED[1]),
     ["x.new"], b"0\n\n0\n0\n0\n9\ns\n"),
    ("an illegal hex character", "karvo.7700", lower_case_digit, [], b"s\n"),
    ("a missing image", "karvo.7700", None, ["missing.img"], b""),
    ("an image cut inside a record", "karvo.7700", cut_sample, [], b"s\n"),
    ("an answer that is no number", "karvo.7700", sample(), [], b"2\nX\nabc\n"),
    ("more than 1000 records", "karvo.7700", sample(*GENERATED[3]), [], b"s\n"),
]


def make_reference_image(path, *options):
    subprocess.run([os.path.join(REFERENCE, "drivetab-sample-image"), *options, path],
                   check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    return read_file(path)


def places(addr2line, program, addresses):
    """(function, file:line) that addr2line gives for each address."""
    p = subprocess.run([addr2line, "-f", "-C", "-s", "-e", program,
                        *["0x" + a.decode() for a in addresses]],
                       capture_output=True, text=True, stdin=subprocess.DEVNULL, check=True)
    lines = [line.split(" (discriminator")[0] for line in p.stdout.splitlines()]
    return list(zip(lines[0::2], lines[1::2]))


@unittest.skipUnless(REFERENCE, "needs DRIVETAB_REFERENCE, a native build directory")
class SameAsReference(Case):

    def test_generator_writes_the_same_images(self):
        for options in GENERATED:
            with self.subTest(options=options):
                mine = make_image(self.path("mine.img"), *options)
                self.assertEqual(make_reference_image(self.path("reference.img"), *options), mine)

    def run_in(self, directory, name, make, args, answers, program=None):
        """Runs drivetab (the reference's when program is given) in a fresh
        directory; gives the result and the files left there."""
        directory = self.path(directory)
        os.mkdir(directory)
        if make is not None:
            make(os.path.join(directory, name))
        if program is None:
            result = self.run_ok(args, answers, cwd=directory)
        else:
            p = subprocess.run([program, *args], input=answers, capture_output=True,
                               cwd=directory, timeout=60)
            result = Result(p.stdout, p.stderr, p.returncode)
        return result, directory_files(directory)

    def test_runs_show_and_save_the_same(self):
        for n, (what, name, make, args, answers) in enumerate(RUNS):
            with self.subTest(what):
                mine, my_files = self.run_in("mine%d" % n, name, make, args, answers)
                theirs, their_files = self.run_in("reference%d" % n, name, make, args, answers,
                                                  os.path.join(REFERENCE, "drivetab"))
                self.assertEqual(b"", theirs.stderr)
                self.assertEqual(theirs.status, mine.status)
                self.assertEqual(their_files, my_files)
                my_report, their_report = REPORT.search(mine.stdout), REPORT.search(theirs.stdout)
                if their_report is None:
                    self.assertEqual(theirs.stdout, mine.stdout)
                    continue
                self.assertIsNotNone(my_report, mine.stdout[-300:])
                self.assertEqual(theirs.stdout[:their_report.start()],
                                 mine.stdout[:my_report.start()])
                self.assertEqual(their_report.group(1), my_report.group(1))
                self.assertSamePlaces(what, my_report, their_report)

    def assertSamePlaces(self, what, mine, theirs):
        def addresses(report):
            return [report.group(2)] + re.findall(rb"\$([0-9A-F]{8})", report.group(3))[1:]

        my_places = places(ADDR2LINE, DRIVETAB, addresses(mine))
        their_places = places("addr2line", os.path.join(REFERENCE, "drivetab"), addresses(theirs))
        print("\n%s: %s" % (what, " <- ".join("%s %s" % place for place in my_places)))
        self.assertEqual("main", my_places[-1][0], my_places)
        for function, line in my_places:
            self.assertRegex(line, r"^\w+\.cc:[1-9]\d*$", function)
        if SAME_LINES:
            self.assertEqual(their_places, my_places)


if __name__ == "__main__":
    unittest.main()
