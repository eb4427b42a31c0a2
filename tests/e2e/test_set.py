"""--set: an edit in one command. Each field is checked and stored whole; a
bad argument is a usage error (64) before anything is opened for writing;
the save is the dialogue's own; the output's name is the one line of
standard output."""

import os
import unittest

from model import (decode_image, encode_image, menu_place, name_place, s2_places, sample_options,
                   store_field, store_menu, store_name, with_store_bytes)
from runner import NOBODY, Case, read_file, run, write_file
from snapshot import directory_files

FIELDS = {"cyl": "cylinders", "rwc": "rwc", "wpc": "wpc", "heads": "heads"}


def stored(data, edits):
    """The file that a save of data writes after the edits (i, field, value),
    worked out from the format: numbers stored whole, texts padded with
    blanks, the name in its slot's first 15 bytes."""
    image = decode_image(data)
    for i, field, value in edits:
        if field in FIELDS:
            store_field(image.store, i, FIELDS[field], value)
        elif field == "name":
            store_name(image.store, i, value)
        else:
            store_menu(image.store, i, value)
    return encode_image(image)


class SetCase(Case):

    def setUp(self):
        super().setUp()
        self.sample = self.image("s.img", *sample_options())

    def assertSet(self, args, stdout, stderr=b"", status=0, **kwargs):
        r = run(["--set", *args], cwd=self.dir, **kwargs)
        self.assertEqual((stdout, stderr, status), (r.stdout, r.stderr, r.status))

    def assertNothingWritten(self):
        self.assertFiles({"s.img": self.sample})


class Fields(SetCase):

    def test_every_field_every_numeral_and_every_bound(self):
        rows = [
            ("3:cyl=615", (3, "cyl", 615)), ("3:cyl=0", (3, "cyl", 0)),
            ("3:cyl=65535", (3, "cyl", 65535)), ("3:cylinders=615", (3, "cyl", 615)),
            ("0:rwc=$1F", (0, "rwc", 31)), ("0:rwc=0x1f", (0, "rwc", 31)),
            ("0:rwc=X1F", (0, "rwc", 31)), ("0:rwc=x10", (0, "rwc", 16)),
            ("0:rwc=0X10", (0, "rwc", 16)), ("0:rwc=+5", (0, "rwc", 5)),
            ("7:wpc=%101", (7, "wpc", 5)), ("7:wpc=&17", (7, "wpc", 15)),
            ("7:wpc=+0x10", (7, "wpc", 16)), ("4:heads=0", (4, "heads", 0)),
            ("4:heads=255", (4, "heads", 255)), ("4:heads=0xFF", (4, "heads", 255)),
            ("5:name=Q", (5, "name", b"Q")), ("5:name=Fifteen bytes!!", (5, "name",
                                                                       b"Fifteen bytes!!")),
            ("5:name=a,b=c", (5, "name", b"a,b=c")),
            ("5:name=Caf\u00e9 \u00fcber", (5, "name", "Caf\u00e9 \u00fcber".encode())),
            ("6:menu=" + "m" * 32, (6, "menu", b"m" * 32)), ("1:menu=x", (1, "menu", b"x")),
        ]
        for argument, edit in rows:
            with self.subTest(argument):
                self.assertSet([argument, "s.img"], b"s.img.new\n")
                self.assertEqual(stored(self.sample, [edit]), read_file(self.path("s.img.new")))
                self.assertEqual(self.sample, read_file(self.path("s.img")))
                os.remove(self.path("s.img.new"))

    def test_every_bad_argument_is_a_usage_error_that_writes_nothing(self):
        help_ = b" (see drivetab --help)\n"
        number = b"takes a number from 0 to 65535: decimal, or hex after $ or 0x, binary after %, "
        number += b"octal after &"
        not_n = b"not N:FIELD=VALUE with N one digit from 0 to 7"
        rows = [
            (["3:cyl=65536", "s.img"], b"--set 3:cyl=65536: cyl takes 0 to 65535"),
            (["3:cyl=70000", "s.img"], b"--set 3:cyl=70000: cyl takes 0 to 65535"),
            (["3:heads=256", "s.img"], b"--set 3:heads=256: heads takes 0 to 255"),
            (["3:cyl=-1", "s.img"], b"--set 3:cyl=-1: cyl " + number),
            (["3:cyl=1 2", "s.img"], b"--set 3:cyl=1 2: cyl " + number),
            (["3:name=Sixteen bytes!!!", "s.img"],
             b"--set 3:name=Sixteen bytes!!!: a name takes 1 to 15 bytes"),
            # Fourteen bytes and a character of two: cut at 15 it would end
            # inside the character.
            (["3:name=Fourteen bytes\u00e9", "s.img"],
             "--set 3:name=Fourteen bytes\u00e9: a name takes 1 to 15 bytes".encode()),
            (["1:menu=" + "m" * 20, "s.img"],
             b"--set 1:menu=" + b"m" * 20 + b": the menu text of entry 1 takes at most 19 bytes"),
            # The message stays one line: control bytes and backslashes are
            # escaped, other bytes shown as they are, and nothing is cut.
            (["3:name=a\tb", "s.img"],
             b"--set 3:name=a\\x09b: a name takes no control bytes (1 to 31, 127)"),
            (["3:menu=\x7f", "s.img"],
             b"--set 3:menu=\\x7F: a menu text takes no control bytes (1 to 31, 127)"),
            (["3:menu=a\\b\nc\u00e9", "s.img"],
             "--set 3:menu=a\\\\b\\x0Ac\u00e9: a menu text takes no control bytes (1 to 31, 127)"
             .encode()),
            (["3:name=" + "n" * 300, "s.img"],
             b"--set 3:name=" + b"n" * 300 + b": a name takes 1 to 15 bytes"),
            (["8:cyl=5", "s.img"], b"--set 8:cyl=5: " + not_n),
            (["9:name=x", "s.img"], b"--set 9:name=x: " + not_n),
            (["3x:cyl=5", "s.img"], b"--set 3x:cyl=5: " + not_n),
            (["3cyl=5", "s.img"], b"--set 3cyl=5: " + not_n),
            (["3:cyl", "s.img"], b'--set 3:cyl: not N:FIELD=VALUE: no "=" after the field'),
            (["3:size=5", "s.img"],
             b"--set 3:size=5: FIELD is one of name, menu, cyl (or cylinders), rwc, wpc and "
             b"heads"),
            (["3:cyl=", "s.img"], b"--set 3:cyl=: the value is empty"),
            (["3:name=", "s.img"], b"--set 3:name=: the value is empty"),
            (["3:cyl=5", "--set", "3:cyl=0x5", "s.img"],
             b"--set 3:cyl=0x5: cyl of entry 3 set a second time"),
            (["3:cylinders=5", "--set", "3:cyl=6", "s.img"],
             b"--set 3:cyl=6: cyl of entry 3 set a second time"),
            (["3:cyl=5", "-o", "-", "s.img"],
             b"-o -: standard output cannot take the image: name a file"),
            (["3:cyl=5", "--output", "", "s.img"], b"--output: an empty name"),
            (["3:cyl=5", "-o", "a", "-o", "b", "s.img"], b"-o: given twice"),
            (["3:cyl=5", "--list", "s.img"], b"--list: not with --set"),
            (["3:cyl=5", "--check", "s.img"], b"--check: not with --set"),
            # --json goes with --set only for a dry run, an unknown option is
            # named as one, and --set takes many images, but none that is
            # another one's output.
            (["3:cyl=5", "--json", "s.img"], b"--json: with --set only together with -n"),
            (["3:cyl=5", "-x", "s.img"], b"-x: unknown option"),
            (["3:cyl=5", "s.img", "s.img.new"],
             b"s.img.new: also the output name of the image s.img, which would be written "
             b"before it is read"),
            (["3:cyl=5", "-o", "x", "s.img", "s.img"],
             b"s.img: one image too many: -o names the output of one"),
            (["3:cyl=5"], b"--set: no image named"),
            ([], b"--set: no value after it"),
        ]
        for args, message in rows:
            with self.subTest(args=args):
                self.assertSet(args, b"", b"drivetab: " + message + help_, 64)
                self.assertNothingWritten()
        # --list beside --set counts in either order.
        r = run(["--list", "--set", "3:cyl=5", "s.img"], cwd=self.dir)
        self.assertEqual((b"drivetab: --set: not with --list" + help_, 64), (r.stderr, r.status))
        self.assertNothingWritten()

    def test_the_same_bytes_as_the_dialogues_session(self):
        dialogue = b"3\nVantor 71R\n830\n0\n415\n9\ns\n"
        r = self.run_ok(["s.img"], dialogue)
        self.assertEqual(0, r.status)
        by_dialogue = read_file(self.path("s.img.new"))
        os.remove(self.path("s.img.new"))
        self.assertSet(["3:name=Vantor 71R", "--set", "3:menu=Vantor 71R", "--set", "3:cyl=830",
                        "--set", "3:wpc=0x19F", "--set", "3:heads=9", "s.img"], b"s.img.new\n")
        self.assertEqual(by_dialogue, read_file(self.path("s.img.new")))


class Saving(SetCase):

    def test_the_output_name_is_the_dialogues_or_the_one_given(self):
        expected = stored(self.sample, [(2, "cyl", 900)])
        write_file(self.path("old.img"), b"old bytes")
        os.mkdir(self.path("sub"))
        rows = [([], "s.img.new"), (["-o", "new.img"], "new.img"),
                (["--output", "old.img"], "old.img"), (["-o", "sub/x"], "sub/x"),
                # The line stays one line: its control bytes and backslashes
                # are escaped.
                (["-o", "new\n\\\u00e9"], "new\n\\\u00e9", "new\\x0A\\\\\u00e9")]
        for args, output, *shown in rows:
            with self.subTest(args=args):
                line = (shown or [output])[0].encode() + b"\n"
                self.assertSet(["2:cyl=900", *args, "s.img"], line)
                self.assertEqual(expected, read_file(self.path(output)))
                self.assertEqual(self.sample, read_file(self.path("s.img")))
        # Unlike the dialogue, --set saves over its image only when told
        # (-i): an image whose name holds .new gets .new appended as well.
        write_file(self.path("disk.new"), self.sample)
        self.assertSet(["2:cyl=900", "disk.new"], b"disk.new.new\n")
        self.assertEqual(expected, read_file(self.path("disk.new.new")))
        self.assertEqual(self.sample, read_file(self.path("disk.new")))

    def test_an_image_its_user_may_only_read_saves_to_another_name(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to drop to an unprivileged user for the run")
        os.mkdir(self.path("out"))
        os.chown(self.path("out"), 65534, 65534)
        os.chmod(self.path("s.img"), 0o644)  # root's, in root's directory
        self.assertSet(["0:cyl=5", "-o", "out/mine.img", "s.img"], b"out/mine.img\n",
                       prefix=NOBODY)
        self.assertEqual(stored(self.sample, [(0, "cyl", 5)]),
                         read_file(self.path("out/mine.img")))
        # Beside the image it may not write.
        self.assertSet(["0:cyl=5", "s.img"], b"", b"drivetab: s.img.new: Permission denied\n", 5,
                       prefix=NOBODY)
        self.assertEqual(["mine.img"], os.listdir(self.path("out")))
        self.assertEqual(sorted(["s.img", "out"]), sorted(os.listdir(self.dir)))

    def test_what_the_load_passed_over_is_told_and_the_save_goes_on(self):
        data = self.image("odd.img", "--bad-checksum", "2", *sample_options())
        place = s2_places(data)[1]
        end = s2_places(data)[2]
        warning = b"drivetab: odd.img: warning: byte %d, record 2: checksum %s, expected %s\n" % (
            place, data[end - 2:end], self.sample[end - 2:end])
        self.assertSet(["1:heads=3", "odd.img"], b"odd.img.new\n", warning)
        self.assertEqual(stored(self.sample, [(1, "heads", 3)]),
                         read_file(self.path("odd.img.new")))

    def test_control_bytes_in_the_texts_are_told_and_the_save_goes_on(self):
        data = with_store_bytes(self.sample, {name_place(3, 5): 0x1B, name_place(8, 15): 0x0A,
                                              menu_place(6, 31): 0x7F})
        write_file(self.path("odd.img"), data)
        self.assertSet(["3:name=Vantor 71R", "odd.img"], b"odd.img.new\n",
                       b"drivetab: odd.img: warning: the name of entry 3 holds the control byte "
                       b"0x1B at position 5\n"
                       b"drivetab: odd.img: warning: the menu text of entry 6 holds the control "
                       b"byte 0x7F at position 31\n"
                       b"drivetab: odd.img: warning: the name of entry 8 holds the control byte "
                       b"0x0A at position 15\n")
        self.assertEqual(stored(data, [(3, "name", b"Vantor 71R")]),
                         read_file(self.path("odd.img.new")))

    def test_names_too_long_are_refused_before_anything_is_opened(self):
        long_name = "a" * 253
        os.rename(self.path("s.img"), self.path(long_name))
        # No system request refuses these names: the program's own rule does,
        # in its own words.
        self.assertSet(["0:cyl=5", long_name], b"",
                       b"drivetab: " + long_name.encode() + b": with .new appended, the name "
                       b"holds more than 255 bytes, and names of more than 255 bytes are not "
                       b"taken\n", 3)
        self.assertSet(["0:cyl=5", "-o", "b" * 256, long_name], b"",
                       b"drivetab: " + b"b" * 256 + b": names of more than 255 bytes are not "
                       b"taken\n", 3)
        self.assertEqual([long_name], os.listdir(self.dir))
        # With a name of its own, the image's name needs no room for .new;
        # the longest name taken is 255 bytes.
        for output in ("out.img", "c" * 255):
            self.assertSet(["0:cyl=5", "-o", output, long_name], output.encode() + b"\n")
            self.assertEqual(stored(self.sample, [(0, "cyl", 5)]), read_file(self.path(output)))

    def test_a_failed_output_line_is_101_although_the_image_is_saved(self):
        self.assertSet(["0:cyl=5", "s.img"], b"",
                       b"drivetab: standard output: No space left on device\n", 101,
                       prefix=["sh", "-c", 'exec "$@" > /dev/full', "sh"])
        self.assertEqual(stored(self.sample, [(0, "cyl", 5)]), read_file(self.path("s.img.new")))


class Refused(SetCase):
    """A save that would drop an edit, or lose what follows an early stop of
    the load, is refused with status 202, and nothing is written."""

    def test_an_edit_beyond_the_data(self):
        data = self.image("small", "--data-bytes", "1000")
        # The data that end short are warned about first, as --check reports them.
        short = b"drivetab: small: warning: the data end after 1000 bytes, before the end of the "
        short += b"drive table\n"
        self.assertSet(["2:cyl=900", "small"], b"",
                       short + b"drivetab: small: not saved: the edits write up to data byte "
                       b"1737, but the image's data end after 1000 bytes\n", 202)
        self.assertSet(["7:menu=x", "-o", "out", "small"], b"",
                       short + b"drivetab: small: not saved: the edits write up to data byte "
                       b"44191, but the image's data end after 1000 bytes\n", 202)
        self.assertEqual({"s.img": self.sample, "small": data}, directory_files(self.dir))

    def test_an_image_whose_load_stopped_early_whatever_the_output(self):
        s2 = s2_places(self.sample)
        data = self.sample[:s2[-1]] + b"\r\n" + self.sample[s2[-1]:]
        write_file(self.path("stop.img"), data)
        left = len(data) - s2[-1]
        for args in ([], ["-o", "other.img"]):
            with self.subTest(args=args):
                self.assertSet(["0:cyl=5", *args, "stop.img"], b"",
                               b"drivetab: stop.img: warning: byte %d: the records stop at 0x0D; "
                               b"the %d bytes from there on are left out\n"
                               b"drivetab: stop.img: not saved: the records stop at byte %d "
                               b"(0x0D), and the save would lose the %d bytes from there on\n"
                               % (s2[-1], left, s2[-1], left), 202)
        self.assertEqual({"s.img": self.sample, "stop.img": data}, directory_files(self.dir))


if __name__ == "__main__":
    unittest.main()
