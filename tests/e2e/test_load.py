"""Loading an image, end to end: how the name is taken from the command line,
what the start-up lines show, every way the load can stop, and what of the
file a save keeps (the trailer, records after the point where loading
stopped). Each run answers the menu, so the exact output is known to its end."""

import os
import socket
import unittest

from model import (PROMPT, SAMPLE_DATE, SAMPLE_DRIVES, SAMPLE_VERSION, decode_image, drives_in,
                   listing, s2_record, s4_record, s5_record, sample_options, start_lines)
from runner import NOBODY, Case, read_file, write_file

HEADER = bytes(i % 256 for i in range(512))
CHECKSUM_WARNING = b"WARNING: Checksum Error"
ZERO_LISTING = listing(drives_in(bytearray(65536)))
SAMPLE_LISTING = listing(SAMPLE_DRIVES)
SAMPLE_START = start_lines(b"karvo.7700", SAMPLE_DATE, SAMPLE_VERSION)


def saved_image(date=b"\0" * 18, version=b"\0" * 8, records=b"", header=HEADER):
    """What a save writes for an image with these texts (all 18 and 8 bytes)."""
    return header + b"S412" + date + b"S508" + version + records


RECORD_A = s2_record(0x010000, b"\x01\x02\x03")
RECORD_B = s2_record(0x010003, b"\xA0\xB1")


class LoadCase(Case):

    def load(self, data, stdin):
        """Runs the program on data as the image "img"."""
        write_file(self.path("img"), data)
        return self.run_ok(["img"], stdin)

    def sample(self, *options, name="karvo.7700"):
        return self.image(name, *sample_options(), *options)


class OpenFailures(LoadCase):

    def test_missing_file_is_reported_on_the_reading_line_with_code_2(self):
        r = self.run_ok(["absent.img"], b"s\n")
        self.assertFailed(r, 2, b"Reading absent.img")
        self.assertFiles({})

    def test_image_that_is_not_a_regular_file_is_refused_with_code_5(self):
        """Refused before a byte is read, without waiting for a writer or
        opening a device, and with nothing written anywhere."""
        data = self.sample(name="x.img")
        writer_kept = []

        def directory():
            os.mkdir(self.path("images"))
            return "images"

        def fifo_without_writer():
            os.mkfifo(self.path("fifo.img"))
            return "fifo.img"

        def fifo_with_writer():
            os.mkfifo(self.path("fed.img"))
            fd = os.open(self.path("fed.img"), os.O_RDWR | os.O_NONBLOCK)
            writer_kept.append(fd)
            os.write(fd, data[:4096])
            return "fed.img"

        def pipe():
            # What the shell's <(cat x.img) hands over: a pipe as /dev/fd/N.
            reader, writer = os.pipe()
            writer_kept.extend([reader, writer])
            os.write(writer, data[:4096])
            return "/dev/fd/%d" % reader

        def socket_file():
            listener = socket.socket(socket.AF_UNIX)
            self.addCleanup(listener.close)
            listener.bind(self.path("socket.img"))
            return "socket.img"

        def link_to_full_device():
            os.symlink("/dev/full", self.path("x.new"))
            return "x.new"

        rows = [("a directory", directory), ("a FIFO without a writer", fifo_without_writer),
                ("a FIFO with a writer", fifo_with_writer), ("a pipe", pipe),
                ("a Unix socket", socket_file), ("a character device", lambda: "/dev/zero"),
                ("a link to a character device", link_to_full_device)]
        for label, make in rows:
            with self.subTest(label):
                name = make()
                before = sorted(os.listdir(self.dir))
                r = self.run_ok([name], b"s\n", timeout=5, pass_fds=writer_kept)
                self.assertFailed(r, 5, b"Reading " + name.encode())
                self.assertEqual(before, sorted(os.listdir(self.dir)))
                for fd in writer_kept:
                    os.close(fd)
                writer_kept.clear()
        self.assertEqual([], os.listdir(self.path("images")))
        self.assertFalse(os.path.exists("/dev/zero.new"))

    def test_file_the_user_may_read_but_not_write_is_refused_with_code_5(self):
        """The report follows "Reading " and the name directly: a run that
        loaded the image and failed only at its save would not pass.
        README: "An image that you may read but not write cannot be loaded
        (status 5).\""""
        data = self.sample()
        if os.geteuid() == 0:
            # Root may write any file: run this one as an unprivileged user,
            # the file staying root's with mode 644 in a directory of mode 755.
            os.chmod(self.path("karvo.7700"), 0o644)
            prefix = NOBODY
        else:
            os.chmod(self.path("karvo.7700"), 0o444)
            prefix = ()
        r = self.run_ok([], b"s\n", prefix=prefix)
        self.assertFailed(r, 5, b"Reading karvo.7700")
        self.assertFiles({"karvo.7700": data})

    def test_image_on_a_read_only_file_system_loads(self):
        """README: "On a read-only file system an image loads, for reading
        only, and the save then fails with status 5.\""""
        ro = self.path("ro")
        os.mkdir(ro)
        os.chmod(ro, 0o755)
        data = self.image("ro/img", *sample_options())
        prefix = self.read_only_prefix(ro)
        r = self.run_ok(["ro/img"], b"s\n", prefix=prefix)
        # The load works; the save that follows meets the read-only file
        # system, which shows that the mount really was read-only.
        lead = (start_lines(b"ro/img", SAMPLE_DATE, SAMPLE_VERSION) + SAMPLE_LISTING + PROMPT
                + b"Saving to ro/img.new")
        self.assertFailed(r, 5, lead)
        self.assertEqual(["img"], os.listdir(ro))
        self.assertEqual(data, read_file(self.path("ro/img")))


class Harness(LoadCase):

    def test_a_report_must_follow_its_lead_directly(self):
        """The check that a load failed refuses a report that comes only after
        the save, and one with anything after it."""
        report = b"Runtime error 5 at $00001234\n  $00001234\n  $00005678\n\n"
        self.assertReport(b"Reading x" + report, 5, b"Reading x")
        for shown in (b"Reading x\n" + PROMPT + b"Saving to x.new" + report,
                      b"Reading x" + report + b"more"):
            with self.subTest(shown=shown[-30:]):
                with self.assertRaises(AssertionError):
                    self.assertReport(shown, 5, b"Reading x")


class EarlyEnds(LoadCase):
    """A file that ends before the reader is done is a short read, code 100."""

    def test_file_ending_early_is_a_short_read(self):
        cases = [
            ("empty file", b"", b""),
            ("511 bytes", HEADER[:511], b""),
            ("512 bytes", HEADER, b""),
            ("a lead byte alone", HEADER + b"S", b""),
            ("a lead byte after a record", HEADER + RECORD_A + b"S", b""),
            ("inside the count", HEADER + b"S20", b""),
            ("inside the address", HEADER + RECORD_A[:7], b""),
            ("inside the data", HEADER + RECORD_A[:12], b""),
            ("inside the checksum", HEADER + RECORD_A[:-1], b""),
            ("inside a date text", HEADER + s4_record(SAMPLE_DATE)[:10], b""),
            ("inside the S8 count", HEADER + RECORD_A + b"S8F", b""),
            ("after a warning", HEADER + s2_record(0, b"\x01", 1) + RECORD_B[:-3],
             CHECKSUM_WARNING + b"\n"),
        ]
        for label, data, messages in cases:
            with self.subTest(label):
                r = self.load(data, stdin=b"s\n")
                self.assertFailed(r, 100, b"Reading img" + messages)
                self.assertFiles({"img": data})

    def test_sample_cut_inside_its_last_record_is_a_short_read(self):
        data = self.sample("--no-s8")[:-7]
        write_file(self.path("karvo.7700"), data)
        r = self.run_ok([], b"s\n")
        self.assertFailed(r, 100, b"Reading karvo.7700")
        self.assertFiles({"karvo.7700": data})


class LoadMessages(LoadCase):
    """Warnings continue the "Reading " line; an empty line follows them."""

    def test_checksum_warnings_continue_the_reading_line(self):
        data = self.sample("--bad-checksum", "1", "--bad-checksum", "7")
        r = self.run_ok([], b"s\n")
        expected = (start_lines(b"karvo.7700", SAMPLE_DATE, SAMPLE_VERSION,
                                [CHECKSUM_WARNING, CHECKSUM_WARNING])
                    + SAMPLE_LISTING + PROMPT + b"Saving to karvo.7700.new\n")
        self.assertEqual(expected, r.stdout)
        self.assertEqual(0, r.status)
        # Both records stayed in the image: the save writes their data with
        # fresh checksums.
        loaded, saved = decode_image(data), decode_image(read_file(self.path("karvo.7700.new")))
        self.assertEqual(2, loaded.bad_checksums)
        self.assertEqual(0, saved.bad_checksums)
        self.assertEqual(loaded.records, saved.records)
        self.assertEqual(loaded.trailer, saved.trailer)

    def test_unknown_records_and_warnings_in_file_order(self):
        date, version = b"01/02/93 10:00:00 ", b"V1.00.00"
        cases = [
            ("between records",
             HEADER + s4_record(date) + b"S105" + s2_record(0, b"\x01", 1) + b"S7FF"
             + s5_record(version) + RECORD_B,
             [b"Unknown Record S1", CHECKSUM_WARNING, b"Unknown Record S7"],
             date, version, s2_record(0, b"\x01") + RECORD_B),
            ("as the last bytes of the file", HEADER + RECORD_A + b"S1FF",
             [b"Unknown Record S1"], b"", b"", RECORD_A),
            # The byte after the count is the next lead byte: "0" ends the load.
            ("followed by its own bytes", HEADER + b"S3070102" + RECORD_A,
             [b"Unknown Record S3"], b"", b"", b""),
            ("with a control byte as its type", HEADER + b"S\x0100" + RECORD_A,
             [b"Unknown Record S\x01"], b"", b"", RECORD_A),
        ]
        for label, data, messages, shown_date, shown_version, records in cases:
            with self.subTest(label):
                r = self.load(data, stdin=b"s\n")
                expected = (start_lines(b"img", shown_date, shown_version, messages)
                            + ZERO_LISTING + PROMPT + b"Saving to img.new\n")
                self.assertEqual(expected, r.stdout)
                self.assertEqual(0, r.status)
                self.assertFiles({
                    "img": data,
                    "img.new": saved_image(shown_date.ljust(18, b"\0"),
                                           shown_version.ljust(8, b"\0"), records)})
                os.remove(self.path("img.new"))


class IllegalHex(LoadCase):
    """A character that is no upper-case hex digit where one is needed ends
    the run with status 65 after the line "Illegal Hex char " and the byte."""

    def test_illegal_hex_character_stops_the_load(self):
        """The line is written like any other: where standard output fails
        while it is written, the run ends with 101."""
        warned = CHECKSUM_WARNING + b"\n"
        two_warnings = HEADER + s2_record(0, b"\x01", 1) + s2_record(1, b"\x02", 1) + b"S20x"
        # A name with which the start of the reading line, two warnings and
        # "Illegal Hex char x" fill the console's 256-byte buffer exactly: the
        # line end writes it out.
        filling = "n" * (256 - len(b"Reading " + 2 * warned + b"Illegal Hex char x"))
        on_full = ["sh", "-c", 'exec "$@" > /dev/full', "sh"]
        cases = [  # label, image name, data, messages, character, prefix, status
            ("count", "img", HEADER + b"S20a0000000102FF", b"", b"a", (), 65),
            ("address", "img", HEADER + b"S2050000f001FF", b"", b"f", (), 65),
            ("data", "img", HEADER + b"S2050000000aF0", b"", b"a", (), 65),
            ("checksum", "img", HEADER + RECORD_A[:-2] + b"fe", b"", b"f", (), 65),
            ("count of an unknown record", "img", HEADER + b"S1zz", b"", b"z", (), 65),
            ("count of the S8 record", "img", HEADER + RECORD_A + b"S8g0", b"", b"g", (), 65),
            ("a line end", "img", HEADER + b"S20\n", b"", b"\n", (), 65),
            ("after a warning", "img", HEADER + s2_record(0, b"\x01", 1) + b"S20b", warned, b"b",
             (), 65),
            ("a line that fills the output buffer", filling, two_warnings, 2 * warned, b"x", (),
             65),
            ("the same, standard output on /dev/full", filling, two_warnings, None, b"x", on_full,
             101),
        ]
        for label, name, data, messages, char, prefix, status in cases:
            with self.subTest(label):
                for old in os.listdir(self.dir):
                    os.remove(self.path(old))
                write_file(self.path(name), data)
                r = self.run_ok([name], b"s\n", prefix=prefix)
                shown = b"" if messages is None else (b"Reading " + name.encode() + messages
                                                      + b"Illegal Hex char " + char + b"\n")
                self.assertEqual(shown, r.stdout)
                self.assertEqual(status, r.status)
                self.assertFiles({name: data})

    def test_lower_case_digit_deep_inside_a_sample_image(self):
        data = bytearray(self.sample("--no-s8"))
        # Every byte of the S2 records is a hex digit except the "S2" heads.
        at = len(data) // 2
        while data[at] not in b"ABCDEF":
            at += 1
        digit = data[at]
        data[at] = digit + 32
        write_file(self.path("karvo.7700"), data)
        r = self.run_ok([], b"s\n")
        self.assertEqual(b"Reading karvo.7700Illegal Hex char " + bytes([digit + 32]) + b"\n",
                         r.stdout)
        self.assertEqual(65, r.status)
        self.assertFiles({"karvo.7700": bytes(data)})


class ImageName(LoadCase):

    def test_first_argument_or_the_default_name(self):
        self.sample()
        other = list(SAMPLE_DRIVES)
        other[0] = (b"Other", 100, 50, 50, 0x01, 0x02, 2, 0x03)
        self.image("other.img", *sample_options(other))
        cases = [
            ([], b"karvo.7700", SAMPLE_LISTING),
            ([""], b"karvo.7700", SAMPLE_LISTING),
            (["", "other.img"], b"karvo.7700", SAMPLE_LISTING),
            (["other.img", "karvo.7700"], b"other.img", listing(other)),
            # Options may follow the image now, and an option makes a run of
            # the options: only after "--" is "--help" an ignored operand.
            (["other.img", "--", "--help"], b"other.img", listing(other)),
        ]
        for args, name, rows in cases:
            with self.subTest(args=args):
                r = self.run_ok(args, b"q\n")
                self.assertEqual(start_lines(name, SAMPLE_DATE, SAMPLE_VERSION) + rows + PROMPT,
                                 r.stdout)
                self.assertEqual(1, r.status)


class DateAndVersion(LoadCase):
    """The texts are shown up to their first NUL and saved with all their bytes."""

    def test_texts_as_shown_and_saved(self):
        cases = [
            ("NUL as the sixth date character",
             s4_record(b"12/03\x0091 14:07:55 ") + s5_record(b"V2.31.07"),
             b"12/03", b"V2.31.07", b"12/03\x0091 14:07:55 ", b"V2.31.07"),
            ("18 characters without NUL",
             s4_record(b"ABCDEFGHIJKLMNOPQR") + s5_record(b"V2\x00.31.0"),
             b"ABCDEFGHIJKLMNOPQR", b"V2", b"ABCDEFGHIJKLMNOPQR", b"V2\x00.31.0"),
            ("a five-character date", s4_record(b"ABCDE"), b"ABCDE", b"",
             b"ABCDE" + b"\0" * 13, b"\0" * 8),
            ("a second, shorter date", s4_record(b"ABCDEFGHIJKLMNOPQR") + s4_record(b"xy"),
             b"xyCDEFGHIJKLMNOPQR", b"", b"xyCDEFGHIJKLMNOPQR", b"\0" * 8),
            ("a date of 20 characters", s4_record(b"ABCDEFGHIJKLMNOPQRST") + s5_record(b"Vers 1.0"),
             b"ABCDEFGHIJKLMNOPQR", b"Vers 1.0", b"ABCDEFGHIJKLMNOPQR", b"Vers 1.0"),
            ("a date of 256 characters", s4_record(b"D" * 256) + s5_record(b"Vers 2.0"),
             b"D" * 18, b"Vers 2.0", b"D" * 18, b"Vers 2.0"),
            ("raw bytes in the version", s5_record(b"v\x01.2 ab\xe9"), b"", b"v\x01.2 ab\xe9",
             b"\0" * 18, b"v\x01.2 ab\xe9"),
            ("texts after the data", RECORD_B + s5_record(b"Vers 3.0") + s4_record(b"at the end"),
             b"at the end", b"Vers 3.0", b"at the end" + b"\0" * 8, b"Vers 3.0"),
        ]
        for label, records, date, version, saved_date, saved_version in cases:
            with self.subTest(label):
                data = HEADER + records + RECORD_A
                r = self.load(data, stdin=b"s\n")
                self.assertEqual(start_lines(b"img", date, version) + ZERO_LISTING + PROMPT
                                 + b"Saving to img.new\n", r.stdout)
                self.assertEqual(0, r.status)
                kept = RECORD_B + RECORD_A if records.startswith(RECORD_B) else RECORD_A
                self.assertFiles({"img": data,
                                  "img.new": saved_image(saved_date, saved_version, kept)})
                os.remove(self.path("img.new"))

    def test_sample_without_date_and_version_records(self):
        data = self.sample("--no-date", "--no-version")
        r = self.run_ok([], b"s\n")
        self.assertEqual(start_lines(b"karvo.7700") + SAMPLE_LISTING + PROMPT
                         + b"Saving to karvo.7700.new\n", r.stdout)
        self.assertEqual(0, r.status)
        self.assertFiles({"karvo.7700": data,
                          "karvo.7700.new": saved_image(header=data[:512]) + data[512:]})


class TrailerAndEnd(LoadCase):
    """What lies from the S8 record on is kept byte for byte and never read;
    what lies from a stray byte on is dropped."""

    def test_saved_image_equals_the_loaded_one(self):
        cases = [
            ("S8 as the last four bytes", ("--trailer-bytes", "0", "--s8-count", "AB"), 4),
            ("S8 and 1000 bytes", ("--trailer-bytes", "1000"), 1004),
            ("records after S8 that would fail if read",
             ("--trailer-text", "S2050000000aFF\r\nS1zz\nS2040000"), 33),
            ("the default trailer", (), 68),
            ("no S8 record", ("--no-s8",), 0),
            ("records of count 00", ("--record-size", "252"), 68),
            ("a full DataStore", ("--data-bytes", "65536", "--record-size", "252"), 68),
            ("1000 records", ("--records", "1000", "--record-size", "64"), 68),
        ]
        for label, options, trailer_length in cases:
            with self.subTest(label):
                data = self.sample(*options)
                self.assertEqual(trailer_length, len(decode_image(data).trailer))
                r = self.run_ok([], b"s\n")
                self.assertEqual(SAMPLE_START + SAMPLE_LISTING + PROMPT
                                 + b"Saving to karvo.7700.new\n", r.stdout)
                self.assertEqual(0, r.status)
                self.assertFiles({"karvo.7700": data, "karvo.7700.new": data})
                if trailer_length == 4:
                    self.assertTrue(data.endswith(b"S8AB"))
                os.remove(self.path("karvo.7700.new"))

    def test_byte_other_than_S_ends_the_load_silently(self):
        cases = [
            ("line breaks between records",
             HEADER + RECORD_A + b"\r\n" + s2_record(3, b"\x05", 1) + b"\nS2zz", RECORD_A),
            ("a line break after the header", HEADER + b"\n" + RECORD_A, b""),
            ("a letter after the header", HEADER + b"X" + RECORD_A, b""),
        ]
        for label, data, kept in cases:
            with self.subTest(label):
                r = self.load(data, stdin=b"s\n")
                self.assertEqual(start_lines(b"img") + ZERO_LISTING + PROMPT
                                 + b"Saving to img.new\n", r.stdout)
                self.assertEqual(0, r.status)
                self.assertFiles({"img": data, "img.new": saved_image(records=kept)})
                os.remove(self.path("img.new"))

    def test_line_break_after_the_texts_of_a_sample_drops_all_data(self):
        data = self.sample()
        broken = data[:546] + b"\r\n" + data[546:]
        write_file(self.path("karvo.7700"), broken)
        r = self.run_ok([], b"s\n")
        self.assertEqual(SAMPLE_START + ZERO_LISTING + PROMPT + b"Saving to karvo.7700.new\n",
                         r.stdout)
        self.assertEqual(0, r.status)
        self.assertFiles({"karvo.7700": broken, "karvo.7700.new": data[:546]})


class ImageTooLarge(LoadCase):
    """More than 1000 data records or 65,536 data bytes cannot be held, and
    so cannot be saved whole: the load ends with code 201."""

    def test_image_beyond_the_limits_is_refused_with_201(self):
        more_data = HEADER + b"".join(s2_record(252 * k, bytes([k % 256]) * 252)
                                      for k in range(260))
        more_data += s2_record(65520, bytes(17))
        cases = [("1001 records", self.sample("--records", "1001", "--record-size", "0")),
                 ("65,537 data bytes", more_data)]
        for label, data in cases:
            with self.subTest(label):
                write_file(self.path("karvo.7700"), data)
                r = self.run_ok([], b"s\n")
                self.assertFailed(r, 201, b"Reading karvo.7700")
                self.assertFiles({"karvo.7700": data})


class LargeImages(LoadCase):
    """Sparse images of more than 2 and 4 GiB: their sizes and positions take
    64 bits on every host, 32-bit ones included."""

    def sparse(self, name, data, size):
        """data, then zeros up to size bytes, without taking room on the disk."""
        write_file(self.path(name), data)
        os.truncate(self.path(name), size)

    def test_trailer_beyond_2_gib_is_refused_with_203(self):
        self.sparse("img", HEADER + RECORD_A + b"S803", 3 << 30)
        r = self.run_ok(["img"], b"s\n")
        self.assertFailed(r, 203, b"Reading img")
        self.assertEqual((["img"], 3 << 30), (os.listdir(self.dir), os.path.getsize(self.path("img"))))

    def test_image_beyond_4_gib_loads_every_record(self):
        # A size cut to 32 bits would be 600 bytes, and the load would end
        # after the first data record.
        data = self.sample("--no-s8")
        self.sparse("karvo.7700", data, (4 << 30) + 600)
        r = self.run_ok([], b"s\n")
        self.assertEqual(SAMPLE_START + SAMPLE_LISTING + PROMPT + b"Saving to karvo.7700.new\n",
                         r.stdout)
        self.assertEqual(0, r.status)
        self.assertEqual(data, read_file(self.path("karvo.7700.new")))


class ClosedStandardDescriptors(LoadCase):
    """The image file never takes the place of standard input or output."""

    def test_closed_standard_input_fails_at_the_menu_with_code_6(self):
        data = self.sample()
        prefix = ["sh", "-c", 'exec "$@" <&-', "sh"]
        r = self.run_ok([], b"s\n", prefix=prefix)
        self.assertFailed(r, 6, SAMPLE_START + SAMPLE_LISTING + PROMPT)
        self.assertFiles({"karvo.7700": data})

    def test_closed_standard_output_leaves_the_image_untouched(self):
        # Enough warnings to fill the output buffer during the load, while the
        # image file is open for reading and writing.
        warnings = []
        for k in range(1, 16):
            warnings += ["--bad-checksum", str(k)]
        data = self.sample(*warnings)
        prefix = ["sh", "-c", 'exec "$@" >&-', "sh"]
        r = self.run_ok([], b"s\n", prefix=prefix)
        self.assertEqual(b"", r.stdout)
        self.assertEqual(101, r.status)
        self.assertFiles({"karvo.7700": data})


if __name__ == "__main__":
    unittest.main()
