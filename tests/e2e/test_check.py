"""--check: a line for each thing the load passes over, at its byte offset in
the file and with its record's number, each failure that ends a load where it
lies, a summary line for each image, and a status that tells whether any
image had a finding (1) or failed (the first failure's status)."""

import os
import unittest

from model import (LARGEST, menu_place, name_place, record_places, s2_places, s2_record,
                   s4_record, sample_options, with_store_bytes)
from runner import Case, make_image, run, write_file


def inserted(data, offset, extra):
    return data[:offset] + extra + data[offset:]


def checksum_of(data, place):
    """The checksum digits of the S2 record at place."""
    end = next(p + n for p, _, n in record_places(data) if p == place)
    return data[end - 2:end]


class CheckCase(Case):

    def setUp(self):
        super().setUp()
        self.sample = self.image("s.img", *sample_options())

    def assertChecked(self, names, stdout, stderr=b"", status=0):
        r = run(["--check", *names], cwd=self.dir)
        self.assertEqual((stdout, stderr, status), (r.stdout, r.stderr, r.status))


class Findings(CheckCase):

    def test_a_clean_image_has_no_findings(self):
        self.assertChecked(["s.img"], b"s.img: no findings\n")

    def test_each_kind_of_finding_at_its_offset(self):
        sample = self.sample
        places = record_places(sample)
        s2 = s2_places(sample)
        count_two = b"S202000010" + b"%02X" % ((255 - (2 + 0x10)) % 256)
        bad = make_image(self.path("x"), "--bad-checksum", "2", *sample_options())
        after = make_image(self.path("x"), "--s4-after", "3", *sample_options())
        after_place = next(p for p, kind, _ in record_places(after) if kind == ord("4"))
        cut = make_image(self.path("x"), "--date-count", "20", *sample_options())
        padded = make_image(self.path("x"), "--version-count", "5", *sample_options())
        rows = [
            (bad, b"byte %d, record 2: checksum %s, expected %s" % (
                s2[1], checksum_of(bad, s2[1]), checksum_of(sample, s2[1]))),
            (inserted(sample, s2[2], b"S105"), b"byte %d: unknown record type \"1\"" % s2[2]),
            (inserted(sample, s2[2], count_two),
             b"byte %d, record 3: count 02 carries no data; a save writes count 04" % s2[2]),
            (cut, b"byte 512: S4 record of 20 characters, of which the image keeps 18"),
            (padded, b"byte 534: S5 record of 5 characters, short of the 8 that the image keeps"),
            (inserted(sample, places[2][0], s4_record(b"12/03/91 14:07:56 ")),
             b"byte %d: another S4 record, over the earlier one" % places[2][0]),
            (after, b"byte %d: S4 record after S2 records; a save writes it before them"
             % after_place),
            (make_image(self.path("x"), "--no-version", *sample_options()),
             b"no S5 record; a save writes one of 8 NUL bytes"),
            # The records stop after the first: the data end there too.
            (inserted(sample, s2[1], b"\r\n"),
             b"byte %d: the records stop at 0x0D; the %d bytes from there on are left out\n"
             b"x: the data end after 64 bytes, before the end of the drive table"
             % (s2[1], len(sample) + 2 - s2[1])),
            (make_image(self.path("x"), "--data-bytes", "40000", *sample_options()),
             b"the data end after 40000 bytes, before the end of the menu texts"),
            (make_image(self.path("x"), "--data-bytes", "37000", *sample_options()),
             b"the data end after 37000 bytes, before the end of the names"),
        ]
        for data, lines in rows:
            with self.subTest(lines.decode()):
                write_file(self.path("x"), data)
                count = b"%d finding" % (lines.count(b"\n") + 1)
                count += b"s" if b"\n" in lines else b""
                self.assertChecked(["x"], b"x: " + lines + b"\nx: " + count + b"\n", b"", 1)

    def test_several_findings_in_file_order(self):
        data = make_image(self.path("x"), "--bad-checksum", "1", "--bad-checksum", "4",
                          "--no-date", *sample_options())
        s2 = s2_places(data)
        lines = b"".join(b"x: byte %d, record %d: checksum %s, expected %s\n" % (
            s2[k - 1], k, checksum_of(data, s2[k - 1]), checksum_of(self.sample, s2[k - 1] + 22))
            for k in (1, 4))
        self.assertChecked(["x"], lines + b"x: no S4 record; a save writes one of 18 NUL bytes\n"
                           b"x: 3 findings\n", b"", 1)


    def test_findings_beyond_those_shown_are_counted(self):
        places = record_places(self.sample)
        unknown = b"S1FF" * 2100
        write_file(self.path("x"), inserted(self.sample, places[2][0], unknown))
        r = run(["--check", "x"], cwd=self.dir)
        lines = r.stdout.splitlines()
        self.assertEqual((2049, b"", 1), (len(lines), r.stderr, r.status))
        self.assertEqual(b'x: byte %d: unknown record type "1"' % (places[2][0] + 4 * 2047),
                         lines[2047])
        self.assertEqual(b"x: 2100 findings, 2048 of them listed", lines[-1])


# Control bytes in the texts of an image whose data end inside entry 5's menu
# text, and around the texts, where none counts: an arrow key typed into name
# 0 (ESC [ A), DEL as name 2's 16th byte, a tab as menu text 4's last byte, and
# a carriage return in menu text 5 that the data still hold.
CONTROL_BYTES = {
    name_place(0, 3): 0x1B, name_place(0, 4): ord("["), name_place(0, 5): ord("A"),
    name_place(0, 6): 0x1B, name_place(2, 15): 0x7F, menu_place(4, 28): 0x09,
    menu_place(5, 2): 0x0D, menu_place(0, 22): 0x1B, name_place(0) - 1: 0x01,
}
CONTROL_BYTE_LINES = (
    b"the name of entry 0 holds the control byte 0x1B at position 3\n"
    b"the name of entry 2 holds the control byte 0x7F at position 15\n"
    b"the menu text of entry 4 holds the control byte 0x09 at position 28\n"
    b"the menu text of entry 5 holds the control byte 0x0D at position 2\n")


class ControlBytes(CheckCase):

    def test_one_line_for_each_text_after_the_loads_findings_in_entry_order(self):
        data = with_store_bytes(make_image(self.path("x"), "--data-bytes", "44110",
                                           *sample_options()), CONTROL_BYTES)
        place = s2_places(data)[1]
        write_file(self.path("x"), inserted(data, place, b"S105"))
        lines = [b'byte %d: unknown record type "1"' % place,
                 b"the data end after 44110 bytes, before the end of the menu texts",
                 *CONTROL_BYTE_LINES.splitlines(), b"6 findings"]
        self.assertChecked(["x"], b"".join(b"x: " + line + b"\n" for line in lines), b"", 1)

    def test_nul_pads_a_name_and_is_none(self):
        # The sample's names end in NUL bytes; a slot of nothing but NUL, and
        # the bytes from 128 on, are no finding either.
        write_file(self.path("x"), with_store_bytes(
            self.sample, {**{name_place(8, i): 0 for i in range(16)},
                          name_place(1, 2): 0x80, menu_place(3, 0): 0xFF}))
        self.assertChecked(["x"], b"x: no findings\n")


class Failures(CheckCase):

    def test_each_failure_that_ends_a_load_where_it_lies(self):
        s2 = s2_places(self.sample)
        illegal = bytearray(self.sample)
        illegal[s2[1] + 20] = ord("g")
        warned = bytearray(make_image(self.path("x"), "--bad-checksum", "1", *sample_options()))
        warned[s2[1] + 20] = ord("g")
        many = make_image(self.path("x"), "--record-size", "0", "--records", "1001", "--no-s8")
        many_places = s2_places(many)
        full = make_image(self.path("x"), *LARGEST, "--no-s8")
        too_much = full + s2_record(0, b"\x01")
        rows = [
            (bytes(illegal), 65, b'byte %d: illegal hex character "g"' % (s2[1] + 20), 0),
            (bytes(warned), 65, b'byte %d: illegal hex character "g"' % (s2[1] + 20), 1),
            (self.sample[:s2[3] + 7], 100, b"byte %d: the file ends inside a record" % (s2[3] + 7),
             0),
            (self.sample[:300], 100, b"byte 300: the file ends inside its header", 0),
            (many, 201, b"byte %d, record 1001: more than 1000 S2 records" % many_places[1000],
             0),
            (too_much, 201, b"byte %d, record %d: more than 65536 data bytes"
             % (len(full), len(s2_places(full)) + 1), 0),
        ]
        for data, status, line, findings in rows:
            with self.subTest(line.decode()):
                write_file(self.path("x"), data)
                before = b""
                if findings:
                    r = run(["--check", "x"], cwd=self.dir)
                    before = r.stdout.split(b"\n")[0] + b"\n"
                    self.assertTrue(before.startswith(b"x: byte %d, record 1: checksum" % s2[0]))
                count = b"1 finding" if findings else b"no findings"
                self.assertChecked(["x"], before + b"x: " + line + b"\n"
                                   b"x: failed with status %d after %s\n" % (status, count),
                                   b"drivetab: x: " + line + b"\n", status)

    def test_a_trailer_beyond_what_memory_can_hold_is_203(self):
        data = self.sample
        trailer = next(p for p, kind, _ in record_places(data) if kind == ord("8"))
        write_file(self.path("huge"), data)
        os.truncate(self.path("huge"), 3 << 30)  # a sparse file, read no further
        line = b"byte %d: no memory for the S8 record and what follows it" % trailer
        self.assertChecked(["huge"], b"huge: " + line + b"\nhuge: failed with status 203 after "
                           b"no findings\n", b"drivetab: huge: " + line + b"\n", 203)

    def test_the_status_is_the_first_failures_and_else_whether_any_image_had_a_finding(self):
        bad = bytearray(self.sample)
        bad[s2_places(self.sample)[0] + 20] = ord("g")
        write_file(self.path("bad"), bytes(bad))
        self.image("odd", "--bad-checksum", "1", *sample_options())
        rows = [(["s.img"], 0), (["s.img", "odd", "s.img"], 1), (["odd", "missing", "bad"], 2),
                (["bad", "missing", "odd"], 65)]
        for names, status in rows:
            with self.subTest(names=names):
                self.assertEqual(status, run(["--check", *names], cwd=self.dir).status)
        r = run(["--check", "missing", "s.img"], cwd=self.dir)
        self.assertEqual((b"missing: failed with status 2 after no findings\ns.img: no findings\n",
                          b"drivetab: missing: No such file or directory\n"),
                         (r.stdout, r.stderr))

    def test_each_line_and_message_shows_a_name_on_one_line(self):
        """README: "A name or a value in a message, in `--check`'s lines and
        in `--set`'s output line keeps the line one line: a byte from 0 to 31
        or 127 is written as `\\xHH` (two upper-case hex digits) and a
        backslash as `\\\\`, bytes from 128 on are written as they are, and an
        empty name is `''`"."""
        write_file(self.path("s\\\n\x7f\u00e9.img"), self.sample)
        r = run(["--check", "", "s\\\n\x7f\u00e9.img"], cwd=self.dir)
        self.assertEqual(("'': failed with status 2 after no findings\n"
                          "s\\\\\\x0A\\x7F\u00e9.img: no findings\n".encode(),
                          b"drivetab: '': No such file or directory\n", 2),
                         (r.stdout, r.stderr, r.status))

    def test_a_failed_standard_output_is_101_and_counts_before_the_next_images_failure(self):
        """README: "Standard output that cannot be written is a failure
        (101), also at the run's last write, and it counts before the failure
        of an image whose lines were still waiting to be written." The whole
        output of these runs fits the output buffer: it fails only at the
        last write-out, or at the one before the missing image's message."""
        self.image("odd", "--bad-checksum", "1", *sample_options())
        reader, writer = os.pipe()
        os.close(reader)
        self.addCleanup(os.close, writer)
        on_full = ["sh", "-c", 'exec "$@" > /dev/full', "sh"]
        no_space = b"drivetab: standard output: No space left on device\n"
        missing = b"drivetab: missing: No such file or directory\n"
        rows = [
            ("a full device", ["odd"], on_full, {}, no_space),
            ("a full device, JSON", ["--json", "odd"], on_full, {}, no_space),
            ("closed", ["odd"], ["sh", "-c", 'exec "$@" >&-', "sh"], {},
             b"drivetab: standard output: Bad file descriptor\n"),
            ("a pipe without reader, SIGPIPE ignored", ["odd"],
             ["env", "--ignore-signal=PIPE", "sh", "-c", 'exec "$@" >&%d' % writer, "sh"],
             {"pass_fds": (writer,)}, b"drivetab: standard output: Broken pipe\n"),
            ("before a missing image", ["s.img", "missing"], on_full, {}, no_space + missing),
            ("before a missing image, JSON", ["--json", "s.img", "missing", "s.img"], on_full, {},
             no_space + missing),
        ]
        for label, names, prefix, kwargs, stderr in rows:
            with self.subTest(label):
                r = run(["--check", *names], cwd=self.dir, prefix=prefix, **kwargs)
                self.assertEqual((b"", stderr, 101), (r.stdout, r.stderr, r.status))



if __name__ == "__main__":
    unittest.main()
