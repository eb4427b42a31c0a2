"""--set on many images, in place (-i) and as a dry run (-n): the same edits
on each image in operand order, one failure reported and passed over, and
the image itself never written over without -i."""

import json
import os
import signal
import subprocess
import unittest

from model import (DRIVE_NAMES, DRIVE_TABLE, FIELD_OFFSETS, MENU_TEXTS, decode_image,
                   sample_options)
from runner import EMULATED, NOBODY, SHIM, Case, read_file, run, shim_env, spawn, write_file
from snapshot import directory_files
from test_set import stored

EDIT = ["--set", "7:cyl=820"]
SHORT_WARNING = (b"drivetab: small: warning: the data end after 1000 bytes, before the end of "
                 b"the drive table\n")
SMALL_REFUSED = (b"drivetab: small: not saved: the edits write up to data byte 1787, but the "
                 b"image's data end after 1000 bytes\n")


def text(data):
    """Bytes as the program writes a JSON string."""
    return json.dumps(data.decode("latin-1")).encode()


class ManyCase(Case):

    def setUp(self):
        super().setUp()
        self.sample = self.image("a.img", *sample_options())
        self.saved = stored(self.sample, [(7, "cyl", 820)])

    def assertRun(self, args, stdout, stderr=b"", status=0, **kwargs):
        r = run(args, cwd=self.dir, **kwargs)
        self.assertEqual((stdout, stderr, status), (r.stdout, r.stderr, r.status))


class ManyImages(ManyCase):

    def test_each_image_in_turn_past_a_missing_and_a_refused_one(self):
        self.image("small", "--data-bytes", "1000")
        small = read_file(self.path("small"))
        write_file(self.path("b.img"), self.sample)
        images = ["a.img", "missing", "small", "b.img"]
        errors = (b"drivetab: missing: No such file or directory\n" + SHORT_WARNING
                  + SMALL_REFUSED)
        # The status is the first failure's: the missing image's 2.
        self.assertRun([*EDIT, *images], b"a.img.new\nb.img.new\n", errors, 2)
        self.assertEqual({"a.img": self.sample, "a.img.new": self.saved, "b.img": self.sample,
                          "b.img.new": self.saved, "small": small}, directory_files(self.dir))
        for name in ("a.img.new", "b.img.new"):
            os.remove(self.path(name))
        self.assertRun([*images, "-i", *EDIT], b"a.img\nb.img\n", errors, 2)
        self.assertEqual({"a.img": self.saved, "b.img": self.saved, "small": small},
                         directory_files(self.dir))

    def test_names_holding_new_get_new_appended(self):
        for name in ("rom.newer.bin", "c.img.new", "x.NEW"):
            write_file(self.path(name), self.sample)
        self.assertRun([*EDIT, "rom.newer.bin", "c.img.new", "x.NEW"],
                       b"rom.newer.bin.new\nc.img.new.new\nx.NEW.new\n")
        for name in ("rom.newer.bin", "c.img.new", "x.NEW"):
            self.assertEqual(self.sample, read_file(self.path(name)))
            self.assertEqual(self.saved, read_file(self.path(name + ".new")))

    def test_an_output_that_is_another_image_by_another_name_is_a_usage_error(self):
        """drivetab.1: "an image that is another image's output, by its name
        (c.img c.img.new) or by another name for the same file (./c.img.new,
        or a link to it), since it would be written before it is read, are
        usage errors."
        """
        # The names differ, but c.img's output is the file of the other
        # operand: it would be written over before it is read. Nothing is
        # opened, and -i, which writes each image only over itself, may go.
        old = stored(self.sample, [(0, "cyl", 1)])
        write_file(self.path("c.img"), self.sample)
        write_file(self.path("c.img.new"), old)
        os.symlink("c.img.new", self.path("link"))
        for other in ("./c.img.new", "link"):
            with self.subTest(other=other):
                self.assertRun([*EDIT, "c.img", other], b"",
                               b"drivetab: %s: also the file that the image c.img is saved to, "
                               b"which would be written before it is read (see drivetab --help)\n"
                               % other.encode(), 64)
                self.assertEqual({"a.img": self.sample, "c.img": self.sample, "c.img.new": old,
                                  "link": ("link", "c.img.new")}, directory_files(self.dir))
        self.assertRun([*EDIT, "-i", "c.img", "./c.img.new"], b"c.img\n./c.img.new\n")

    def test_in_place_through_links(self):
        # A second hard link sees the new bytes (written in place); through a
        # symbolic link, the file it names is replaced and the link kept.
        write_file(self.path("linked"), self.sample)
        os.link(self.path("linked"), self.path("other"))
        write_file(self.path("target"), self.sample)
        os.symlink("target", self.path("link"))
        self.assertRun([*EDIT, "-i", "linked", "link"], b"linked\nlink\n")
        files = directory_files(self.dir)
        self.assertEqual((self.saved, self.saved, self.saved),
                         (files["linked"], files["other"], files["target"]))
        self.assertEqual(os.stat(self.path("linked")).st_ino, os.stat(self.path("other")).st_ino)
        self.assertEqual("target", os.readlink(self.path("link")))

    def test_in_place_an_image_that_may_only_be_read_is_5_before_anything_is_created(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to drop to an unprivileged user for the run")
        os.chmod(self.dir, 0o777)
        os.chmod(self.path("a.img"), 0o644)  # root's
        write_file(self.path("b.img"), self.sample)
        os.chown(self.path("b.img"), 65534, 65534)
        self.assertRun([*EDIT, "-i", "a.img", "b.img"], b"b.img\n",
                       b"drivetab: a.img: Permission denied\n", 5, prefix=NOBODY)
        self.assertEqual({"a.img": self.sample, "b.img": self.saved}, directory_files(self.dir))

    def test_an_output_that_is_the_image_itself_is_refused_without_in_place(self):
        itself = b" is the image itself, which only -i saves over\n"
        os.symlink("a.img", self.path("a.img.new"))
        self.assertRun(EDIT + ["a.img"], b"",
                       b"drivetab: a.img: not saved: the output a.img.new" + itself, 202)
        os.remove(self.path("a.img.new"))
        os.link(self.path("a.img"), self.path("a.img.new"))
        self.assertRun(EDIT + ["a.img", "-n"], b"",
                       b"drivetab: a.img: not saved: the output a.img.new" + itself, 202)
        os.remove(self.path("a.img.new"))
        os.symlink("a.img", self.path("alias"))
        self.assertRun(EDIT + ["-o", "alias", "a.img"], b"",
                       b"drivetab: a.img: not saved: the output alias" + itself, 202)
        self.assertRun(EDIT + ["--output=a.img", "a.img"], b"",
                       b"drivetab: a.img: not saved: the output a.img" + itself, 202)
        self.assertEqual({"a.img": self.sample, "alias": ("link", "a.img")},
                         directory_files(self.dir))

    def test_a_failure_of_standard_output_ends_the_run_once_the_image_is_saved(self):
        write_file(self.path("b.img"), self.sample)
        self.assertRun([*EDIT, "a.img", "b.img"], b"",
                       b"drivetab: standard output: No space left on device\n", 101,
                       prefix=["sh", "-c", 'exec "$@" > /dev/full', "sh"])
        self.assertEqual({"a.img": self.sample, "a.img.new": self.saved, "b.img": self.sample},
                         directory_files(self.dir))

    def test_a_failure_of_standard_output_in_the_middle(self):
        """The reader of the pipe leaves after the first image's line, while
        the second image waits at its open: its save is made, and its line,
        which cannot be written, ends the run before the third image."""
        write_file(self.path("b.img"), self.sample)
        write_file(self.path("c.img"), self.sample)
        env = shim_env(self.path("shim.log"), **{"from": "b.img", "at": 1, "delay_ms": 500})
        p = spawn([*EDIT, "a.img", "b.img", "c.img"], preload=SHIM, cwd=self.dir, env=env,
                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                  preexec_fn=lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN))
        first = p.stdout.readline()
        p.stdout.close()
        errors = p.stderr.read()
        p.stderr.close()
        self.assertEqual((b"a.img.new\n", b"drivetab: standard output: Broken pipe\n", 101),
                         (first, errors, p.wait(timeout=30)))
        os.remove(self.path("shim.log"))
        self.assertEqual({"a.img": self.sample, "a.img.new": self.saved, "b.img": self.sample,
                          "b.img.new": self.saved, "c.img": self.sample},
                         directory_files(self.dir))

    def test_a_signal_between_images_acts_at_once(self):
        """The signal comes as the second image is opened, outside any save:
        the first image's output is whole and shown, nothing else is
        written."""
        if EMULATED:
            self.skipTest("signals under an emulator reach the emulator")
        third = self.image("c.img", "--data-bytes", "2000", *sample_options())
        write_file(self.path("b.img"), self.sample)
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
            with self.subTest(signal=sig.name):
                log = self.path("shim.log")
                env = shim_env(log, **{"from": "b.img", "at": 1, "signal": int(sig)})
                r = run([*EDIT, "a.img", "b.img", "c.img"], cwd=self.dir, env=env, preload=SHIM)
                self.assertEqual((b"a.img.new\n", b"", -sig), (r.stdout, r.stderr, r.status))
                os.remove(log)
                self.assertEqual({"a.img": self.sample, "a.img.new": self.saved,
                                  "b.img": self.sample, "c.img": third},
                                 directory_files(self.dir))
                os.remove(self.path("a.img.new"))


class DryRun(ManyCase):

    def test_one_line_for_each_field_that_changes(self):
        image = decode_image(self.sample)
        store = image.store
        name = bytes(store[DRIVE_NAMES + 16 * 2:DRIVE_NAMES + 16 * 2 + 15])
        offset, length = MENU_TEXTS[2]
        menu = bytes(store[offset:offset + length])
        entry = DRIVE_TABLE + 10 * 2
        number = {f: int.from_bytes(store[entry + o:entry + o + (1 if f == "heads" else 2)],
                                    "big") for f, o in FIELD_OFFSETS.items()}
        edits = ["2:name=Na\"me\\", "2:menu=Menu", "2:cyl=1", "2:rwc=2", "2:wpc=3", "2:heads=4",
                 "3:heads=%d" % 0]
        args = [a for e in edits for a in ("--set", e)]
        heads3 = int.from_bytes(store[DRIVE_TABLE + 30 + 8:DRIVE_TABLE + 30 + 9], "big")
        lines = [
            b"a.img: 2:name " + text(name) + b" -> " + text(b'Na"me\\'.ljust(15)),
            b"a.img: 2:menu " + text(menu) + b" -> " + text(b"Menu".ljust(length)),
            b"a.img: 2:cyl %d -> 1" % number["cylinders"],
            b"a.img: 2:rwc %d -> 2" % number["rwc"],
            b"a.img: 2:wpc %d -> 3" % number["wpc"],
            b"a.img: 2:heads %d -> 4" % number["heads"],
        ]
        if heads3 != 0:
            lines.append(b"a.img: 3:heads %d -> 0" % heads3)
        self.assertRun(["-n", *args, "a.img"],
                       b"\n".join(lines) + b"\na.img: would be saved as a.img.new\n")
        self.assertEqual({"a.img": self.sample}, directory_files(self.dir))

    def test_an_edit_that_changes_no_byte_is_no_change(self):
        self.assertRun(["--set", "7:cyl=977", "-n", "a.img"],
                       b"a.img: no field changes; would be saved as a.img.new\n")
        self.assertRun(["--set", "7:cyl=977", "--set", "7:heads=0x0", "-n", "--json", "a.img"],
                       b'{"format":1,"image":"a.img","output":"a.img.new","changes":['
                       + (b'{"entry":7,"field":"heads","old":%d,"new":0}' % self.heads(7)
                          if self.heads(7) != 0 else b"") + b"]}\n")

    def heads(self, entry):
        store = decode_image(self.sample).store
        return store[DRIVE_TABLE + 10 * entry + 8]

    def test_refusals_and_failures_as_the_real_run_tells_them(self):
        self.image("small", "--data-bytes", "1000")
        self.assertRun(["--set", "2:cyl=900", "-n", "small", "a.img"],
                       b"a.img: 2:cyl " + b"%d" % self.cylinders(2) + b" -> 900\n"
                       b"a.img: would be saved as a.img.new\n",
                       SHORT_WARNING + SMALL_REFUSED.replace(b"1787", b"1737"), 202)
        message = b"No such file or directory"
        self.assertRun(["--set", "7:cyl=820", "-n", "--json", "missing", "a.img"],
                       b'{"format":1,"image":"missing","output":"missing.new","error":'
                       b'{"status":2,"message":"' + message + b'"}}\n'
                       b'{"format":1,"image":"a.img","output":"a.img.new","changes":'
                       b'[{"entry":7,"field":"cyl","old":977,"new":820}]}\n',
                       b"drivetab: missing: " + message + b"\n", 2)

    def test_an_output_name_that_cannot_be_formed_is_null(self):
        name = "a" * 253
        write_file(self.path(name), self.sample)
        too_long = b"with .new appended, the name holds more than 255 bytes, and names of more "
        too_long += b"than 255 bytes are not taken"
        self.assertRun(["--set", "7:cyl=820", "-n", "--json", name],
                       b'{"format":1,"image":"' + name.encode() + b'","output":null,"error":'
                       b'{"status":3,"message":"' + too_long + b'"}}\n',
                       b"drivetab: " + name.encode() + b": " + too_long + b"\n", 3)

    def cylinders(self, entry):
        store = decode_image(self.sample).store
        return int.from_bytes(store[DRIVE_TABLE + 10 * entry:DRIVE_TABLE + 10 * entry + 2], "big")

    def test_nothing_is_created(self):
        strace = self.strace()
        log = self.path("trace.log")
        for extra in ([], ["-i"], ["-o", "out.img"], ["--json"]):
            with self.subTest(extra=extra):
                r = run([*EDIT, "-n", *extra, "a.img"], cwd=self.dir,
                        prefix=[strace, "-f", "-qq", "-o", log, "-e", "trace=%file,%desc"])
                self.assertEqual(0, r.status, r.stderr)
                requests = read_file(log).decode()
                self.assertIn("a.img", requests)
                for line in requests.splitlines():
                    self.assertNotRegex(line, r"O_CREAT|O_WRONLY|O_RDWR|O_TMPFILE", line)
                    self.assertNotRegex(
                        line, r"\b(link|linkat|rename|renameat2?|unlink|unlinkat|mkdir|"
                        r"ftruncate|fchmod|fchown)\(", line)
                os.remove(log)
                self.assertEqual({"a.img": self.sample}, directory_files(self.dir))


if __name__ == "__main__":
    unittest.main()
