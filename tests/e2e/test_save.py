"""End-to-end tests of saving: the saved bytes against an image that the test
encodes itself, the output-name rules, a save that never loses the old file
(failures at the open, the write and the rename; permission bits, owner, links,
FIFOs and devices) and a check of the saved records with srec_cat."""

import os
import re
import shutil
import subprocess
import sys
import unittest
from concurrent.futures import ThreadPoolExecutor

from model import (DRIVE_NAMES, DRIVE_TABLE, FOUR_RECORDS, MENU_TEXTS, PROMPT, decode_image,
                   encode_image, s2_record)
from runner import (DRIVETAB, EMULATED, NOBODY, SANITIZED, Case, launcher, make_image, read_file,
                    run, write_file)
from snapshot import tree_files
from terminal import finish_on_terminal, start_on_terminal, terminal_session

SAVE = b"S\n"
# Edits entry 2: a name longer than 15 characters, then cylinders, rwc, wpc
# (65537 keeps its low 16 bits, 1) and heads.
EDIT = b"2\nQuantum Fireball\n615\n300\n65537\n4\n"


def apply_edit(store):
    """What EDIT does to the data: name slot 2, menu text 2, drive entry 2."""
    name = b"Quantum Firebal"
    slot = DRIVE_NAMES + 16 * 2
    store[slot:slot + 15] = name
    offset, length = MENU_TEXTS[2]
    store[offset:offset + length] = name.ljust(length)
    entry = DRIVE_TABLE + 10 * 2
    store[entry:entry + 6] = bytes([0x02, 0x67, 0x01, 0x2C, 0x00, 0x01])
    store[entry + 8] = 4


def saved(raw, edit=False):
    """What a save of the image raw writes, after EDIT with edit."""
    image = decode_image(raw, other_records=True)
    if edit:
        apply_edit(image.store)
    return encode_image(image)


class SaveCase(Case):

    def subdir(self, name, mode=0o755):
        path = self.path(name)
        os.mkdir(path)
        os.chmod(path, mode)
        return path

    def quit_output(self, args, answers=SAVE, cwd=None, prefix=()):
        """The output of the session with its closing save answered by quit,
        which writes no file: all that a save run shows before "Saving to "."""
        quit = run(args, answers[:-len(SAVE)] + b"Q\n", cwd=cwd or self.dir, prefix=prefix)
        self.assertEqual((b"", 1), (quit.stderr, quit.status))
        self.assertTrue(quit.stdout.endswith(PROMPT), quit.stdout[-200:])
        return quit.stdout

    def save_run(self, args, answers=SAVE, cwd=None, **kwargs):
        """Runs a session ending in save; returns the result and quit_output."""
        lead = self.quit_output(args, answers, cwd, kwargs.get("prefix", ()))
        return self.run_ok(args, answers, cwd=cwd or self.dir, **kwargs), lead

    def assertSaved(self, r, lead, name):
        self.assertEqual(lead + b"Saving to " + name.encode() + b"\n", r.stdout)
        self.assertEqual(0, r.status)

    def assertFailedSave(self, stdout, status, lead, name, code):
        self.assertReport(stdout, code, lead + b"Saving to " + name.encode())
        self.assertEqual(code, status)


class SavedBytes(SaveCase):

    def test_edited_image_is_saved_as_encoded(self):
        """Load, edit, save: checksums written fresh, S4 and S5 at the front,
        what loading did not keep left out; the saved file saves to itself."""
        trailer = ("--trailer-text", "S9030000FC\r\nS804000000FB\nend")
        late = b"\r\n" + s2_record(0x20000, b"late") + b"S804000000FB"
        variants = [  # options, how the file is changed, checksum warnings
            ("bad checksums, S4 and S5 after data, a trailer of lines",
             ("--bad-checksum", "1", "--bad-checksum", "300", "--s4-after", "3", "--s5-after", "8",
              *trailer), lambda raw: raw, 2),
            ("no S4 and no S5", ("--no-date", "--no-version"), lambda raw: raw, 0),
            ("an unknown record, and loading stopped short of S8",
             ("--no-s8",), lambda raw: raw[:546] + b"S703" + raw[546:] + late, 0),
            ("records of 252 data bytes (count 00)", ("--record-size", "252"), lambda raw: raw, 0),
        ]
        expected = []  # the saved image of each variant
        for label, options, change, warnings in variants:
            with self.subTest(label):
                d = self.subdir("variant%d" % len(expected))
                raw = change(make_image(os.path.join(d, "x.img"), *options))
                write_file(os.path.join(d, "x.img"), raw)
                expected.append(saved(raw, edit=True))
                r, lead = self.save_run(["x.img"], EDIT + SAVE, cwd=d)
                self.assertSaved(r, lead, "x.img.new")
                self.assertEqual(warnings, lead.count(b"WARNING: Checksum Error\n"))
                self.assertEqual({"x.img": raw, "x.img.new": expected[-1]}, tree_files(d))

                r, lead = self.save_run(["x.img.new"], cwd=d)
                self.assertSaved(r, lead, "x.img.new")
                self.assertEqual({"x.img": raw, "x.img.new": expected[-1]}, tree_files(d))

        # The expected images checked apart from the model's encoder, so
        # that it cannot hide a fault it shares with the program.
        self.assertEqual(b"S207001234010203AC", s2_record(0x1234, b"\x01\x02\x03"))
        self.assertEqual(b"S204000000FB", s2_record(0, b""))
        self.assertEqual(4, len(expected), "a variant failed")
        self.assertEqual(saved(make_image(self.path("good"), *trailer), edit=True), expected[0])
        self.assertEqual(saved(make_image(self.path("good")), edit=True)[546:], expected[1][546:])
        self.assertEqual(b"S412" + bytes(18) + b"S508" + bytes(8), expected[1][512:546])
        whole = make_image(self.path("whole"), "--no-s8")
        self.assertEqual(len(whole), len(expected[2]))
        self.assertTrue(expected[2].endswith(whole[-140:]))  # the last record, unedited
        for options in [(), trailer, ("--record-size", "252")]:
            canonical = make_image(self.path("canonical"), *options)
            self.assertEqual(canonical, saved(canonical))

    def test_edit_over_many_short_records(self):
        """Entry 2's numbers edited where each record holds two data bytes:
        the edit spans four records, which are saved with the new bytes and
        fresh checksums; every other record as it was read."""
        raw = make_image(self.path("x.img"), "--record-size", "2", "--records", "1000",
                         "--bad-checksum", "869", "--bad-checksum", "990")
        r, lead = self.save_run(["x.img"], b"2\n\n615\n300\n65537\n4\n" + SAVE)
        self.assertSaved(r, lead, "x.img.new")
        self.assertEqual(2, lead.count(b"WARNING: Checksum Error\n"))
        image = decode_image(raw)
        entry = DRIVE_TABLE + 10 * 2
        image.store[entry:entry + 6] = bytes([0x02, 0x67, 0x01, 0x2C, 0x00, 0x01])
        image.store[entry + 8] = 4
        out = read_file(self.path("x.img.new"))
        self.assertEqual(encode_image(image), out)
        # Only the records whose bytes were edited (868 to 870 and 872) and
        # those with a wrong checksum (868 and 989) differ.
        changed = [n for n in range(1000) if raw[546 + 16 * n:562 + 16 * n] !=
                   out[546 + 16 * n:562 + 16 * n]]
        self.assertEqual([868, 869, 870, 872, 989], changed)

    def test_every_generator_option_round_trips(self):
        """One sample for every record size (under an emulator, for the sizes
        around each boundary) and every other option of the generator, loaded
        and saved: the saved file holds what loading kept,
        encoded again; a sample without anything that loading drops or mends
        saves to itself, byte for byte."""
        def records_of(size):
            # At most 1000 records; a record size of 0 needs a number of them.
            if size == 0:
                return ("--records", "30")
            return ("--records", "1000") if size < 46 else ()
        # Under an emulator each run spends most of its time starting: there,
        # the sizes around each boundary, the smallest ones, where a thousand
        # records stop being needed, the middle of the count byte and its wrap.
        sizes = range(256) if not EMULATED else [
            *range(17), 45, 46, 47, 127, 128, 129, *range(250, 256)]
        rows = [(("--record-size", str(size), *records_of(size)), size <= 252)
                for size in sizes]
        rows += [  # options, whether the sample saves to itself
            (("--bad-checksum", "1", "--bad-checksum", "7"), False),
            (("--s4-after", "5"), False), (("--s5-after", "5"), False),
            (("--s4-after", "3", "--s5-after", "9"), False),
            (("--date-count", "5"), False), (("--date-count", "0"), False),
            (("--date-count", "40"), False), (("--version-count", "3"), False),
            (("--version-count", "0"), False), (("--version-count", "12"), False),
            (("--date-text", "a date text of more than eighteen bytes"), False),
            (("--version-text", "v"), False),
            (("--no-date",), False), (("--no-version",), False),
            (("--no-date", "--no-version"), False),
            (("--no-s8",), True), (("--s8-count", "7F"), True),
            (("--trailer-bytes", "0"), True), (("--trailer-bytes", "200000"), True),
            (("--trailer-text", "S2040000FB\nS804\r\n\x1a"), True),
            (("--header-fill", "83"), True), (("--address", "0xFFFF00"), True),
            (("--data-bytes", "0"), True), (("--data-bytes", "65536", "--record-size", "252"), True),
        ]

        def round_trip(n):
            d = self.subdir("sample%d" % n)
            raw = make_image(os.path.join(d, "x.img"), *rows[n][0])
            return raw, self.run_ok(["x.img"], SAVE, cwd=d), read_file(os.path.join(d, "x.img.new"))

        # The runs take turns on a few processors; under an emulator each run
        # spends most of its time starting.
        with ThreadPoolExecutor(max_workers=4) as pool:
            results = list(pool.map(round_trip, range(len(rows))))
        for (options, canonical), (raw, r, out) in zip(rows, results):
            with self.subTest(options=" ".join(options)):
                self.assertEqual(0, r.status, r.stdout[-300:])
                self.assertTrue(r.stdout.endswith(b"Saving to x.img.new\n"), r.stdout[-300:])
                self.assertEqual(saved(raw), out)
                if canonical:
                    self.assertEqual(raw, out)
                else:
                    self.assertNotEqual(raw, out)

    def test_output_name_rules(self):
        """Which name is read and which is written, for the names of every
        length that matters: the output name must be formed whole, and a name
        of more than 255 bytes is never cut to another file's name."""
        a251, b252, c255 = "d/" + "a" * 249, "d/" + "b" * 250, "d/" + "c" * 253
        # 259 bytes whose first 255 name another file of the same directory.
        cut, longer = "d/" + "h" * 240 + "/" + "k" * 12, "d/" + "h" * 240 + "/" + "k" * 16
        rows = [  # argument, files made, output name (None: refused with 3)
            (None, ["karvo.7700"], "karvo.7700.new"),
            ("disk.new", ["disk.new"], "disk.new"),
            ("disk.NEW", ["disk.NEW"], "disk.NEW.new"),
            ("disk.newer", ["disk.newer"], "disk.newer"),
            ("old.new/disk", ["old.new/disk"], "old.new/disk.new"),
            ("x.ne", ["x.ne"], "x.ne.new"),
            (a251, [a251], a251 + ".new"),
            ("d.new/" + "a" * 245, ["d.new/" + "a" * 245], "d.new/" + "a" * 245 + ".new"),
            (b252, [b252], None),
            ("d.new/" + "b" * 246, ["d.new/" + "b" * 246], None),
            ("d/" + "b" * 246 + ".new", ["d/" + "b" * 246 + ".new"], "d/" + "b" * 246 + ".new"),
            (c255, [c255], None),
            ("d/x.new" + "c" * 248, ["d/x.new" + "c" * 248], "d/x.new" + "c" * 248),
            ("d/" + "e" * 254, ["d/" + "e" * 254], None),
            (longer, [cut, longer], None),
            ("d/" + "f" * 253 + "g" * 45, ["d/" + "f" * 253], None),
        ]
        for n, (arg, made, output) in enumerate(rows):
            loaded = arg or "karvo.7700"
            with self.subTest(loaded=loaded[:20], length=len(loaded)):
                d = self.subdir("row%d" % n)
                for name in made:
                    os.makedirs(os.path.dirname(os.path.join(d, name)), exist_ok=True)
                    # A checksum error makes the loaded file differ from its save.
                    make_image(os.path.join(d, name), *FOUR_RECORDS, "--bad-checksum", "2",
                               "--seed", str(len(name)))
                before = tree_files(d)
                args = [] if arg is None else [arg]
                if output is None:
                    r = self.run_ok(args, SAVE, cwd=d)
                    self.assertFailed(r, 3, b"Reading " + loaded.encode()[:255])
                    self.assertEqual(before, tree_files(d))
                    continue
                r, lead = self.save_run(args, cwd=d)
                self.assertSaved(r, lead, output)
                expected = dict(before)
                expected[output] = saved(before[loaded])
                self.assertEqual(expected, tree_files(d))


class SafeSave(SaveCase):

    def test_refused_saves_change_nothing(self):
        """A save that fails: the report right after the name, the status, and
        every file as it was, with no temporary file left."""
        raw = make_image(self.path("image"), *FOUR_RECORDS)

        def image_in(d, name, mode=0o644, owner=None):
            path = os.path.join(d, name)
            write_file(path, raw)
            os.chmod(path, mode)
            if owner is not None:
                os.chown(path, owner, owner)

        def unwritable_directory(d):
            image_in(d, "x.img", 0o666)
            return "x.img", "x.img.new", NOBODY

        def read_only_output(d):
            os.chown(d, 65534, 65534)
            image_in(d, "x.img", 0o644, 65534)
            image_in(d, "x.img.new", 0o444, 65534)
            return "x.img", "x.img.new", NOBODY

        def output_is_a_directory(d):
            image_in(d, "x.img")
            os.mkdir(os.path.join(d, "x.img.new"))
            write_file(os.path.join(d, "x.img.new", "inside"), b"kept")
            return "x.img", "x.img.new", ()

        def output_links_to_full_device(d):
            image_in(d, "x.img")
            os.symlink("/dev/full", os.path.join(d, "x.img.new"))
            return "x.img", "x.img.new", ()

        def append_only_output(d):
            # Writable and replaceable by name only in appearance: the rename
            # over an append-only file is refused (EPERM).
            image_in(d, "x.img")
            path = os.path.join(d, "x.img.new")
            write_file(path, b"old")
            if subprocess.run(["chattr", "+a", path], capture_output=True).returncode != 0:
                self.skipTest("chattr +a is not supported on " + self.dir)
            self.addCleanup(subprocess.run, ["chattr", "-a", path], capture_output=True)
            return "x.img", "x.img.new", ()

        def dangling_link_too_long(d):
            # The link's target, joined to the link's own directory, is longer
            # than any path the system takes.
            sub = "a" * 200
            os.mkdir(os.path.join(d, sub))
            image_in(d, sub + "/x.img")
            os.symlink("t/" * 2040 + "new.img", os.path.join(d, sub, "x.img.new"))
            return sub + "/x.img", sub + "/x.img.new", ()

        def link_deeper_than_path_max(d):
            # The output is a symbolic link to a file beside it, in a
            # directory whose path is longer than any the system takes: the
            # path without links that it leads to cannot be had.
            if EMULATED:
                self.skipTest("under qemu-user the guest's C library looks for so deep a "
                              "directory itself and may end with another error (ENOENT on "
                              "s390x); the native build runs this row")
            parts = ["a" * 200] * 21
            fd = os.open(d, os.O_RDONLY | os.O_DIRECTORY)
            for part in parts:
                os.mkdir(part, dir_fd=fd)
                inner = os.open(part, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
                os.close(fd)
                fd = inner
            for name, data in (("x.img", raw), ("target.img", b"old")):
                with open(os.open(name, os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd), "wb") as f:
                    f.write(data)
            os.symlink("target.img", "x.img.new", dir_fd=fd)
            os.close(fd)
            enter = ("import os, sys; [os.chdir(part) for part in sys.argv[1].split('/')]; "
                     "os.execvp(sys.argv[2], sys.argv[2:])")
            return "x.img", "x.img.new", [sys.executable, "-c", enter, "/".join(parts)]

        rows = [
            ("open: a directory an unprivileged user may not write", unwritable_directory, 5),
            ("open: a dangling link whose target is too long", dangling_link_too_long, 3),
            ("open: an existing output file of mode 444, unprivileged", read_only_output, 5),
            ("open: the output name is a directory", output_is_a_directory, 5),
            ("write: the output name links to /dev/full", output_links_to_full_device, 101),
            ("rename: the output file is append-only", append_only_output, 1),
            ("rename: a link in a directory deeper than PATH_MAX", link_deeper_than_path_max, 3),
        ]
        for n, (label, setup, code) in enumerate(rows):
            with self.subTest(label):
                d = self.subdir("row%d" % n)
                loaded, output, prefix = setup(d)
                before = tree_files(d)
                r, lead = self.save_run([loaded], cwd=d, prefix=prefix)
                self.assertFailedSave(r.stdout, r.status, lead, output, code)
                self.assertEqual(before, tree_files(d))

    def test_full_file_system(self):
        """A file system with room for one copy of the image: the save fails
        with 101, the old file stays identical and no file is left behind."""
        rows = [  # loaded name, output name, a link made as the output name
            ("replacing the loaded file", "x.new", "x.new", None),
            ("a new file", "x.img", "x.img.new", None),
            ("a new file through a dangling link", "x.img", "x.img.new", "made.img"),
        ]
        raw = make_image(self.path("image"))
        pages = -(-len(raw) // 4096)
        write_file(self.path("answers"), SAVE)
        script = ('mount -t tmpfs -o size=%d tmpfs "$1" || exit 200\n'
                  'cp "$2" "$1/$3" && cd "$1" || exit 201\n'
                  'if [ -n "$5" ]; then ln -s "$5" "$4" || exit 201; fi\n'
                  '"$6" "$3" < "$7" > "$8/stdout" 2> "$8/stderr"\n'
                  'echo $? > "$8/status"\n'
                  'cp -a "$1/." "$8/after/"\n' % ((pages + pages // 2) * 4096))
        for n, (label, loaded, output, link) in enumerate(rows):
            with self.subTest(label):
                d = self.subdir("row%d" % n)
                small = self.subdir("row%d/small" % n)
                self.subdir("row%d/after" % n)
                write_file(os.path.join(d, loaded), raw)
                lead = self.quit_output([loaded], cwd=d)
                p = subprocess.run(["unshare", "-m", "sh", "-c", script, "sh", small, self.path("image"),
                                    loaded, output, link or "", launcher(), self.path("answers"), d],
                                   capture_output=True, stdin=subprocess.DEVNULL)
                if p.returncode == 200 or not os.path.exists(os.path.join(d, "status")):
                    self.skipTest("no tmpfs in a private mount namespace here: %r" % p.stderr)
                self.assertEqual(b"", read_file(os.path.join(d, "stderr")))
                status = int(read_file(os.path.join(d, "status")))
                self.assertFailedSave(read_file(os.path.join(d, "stdout")), status, lead, output, 101)
                expected = {loaded: raw}
                if link:
                    expected[output] = ("link", link)
                self.assertEqual(expected, tree_files(os.path.join(d, "after")))

    def test_directory_removed_after_loading(self):
        """The directory goes away while the menu waits: code 2."""
        rows = [("the image's directory", "", "gone0/x.img", "gone0/x.img.new"),
                ("the working directory", "gone1", "x.img", "x.img.new")]
        for n, (label, cwd, arg, output) in enumerate(rows):
            with self.subTest(label):
                gone = self.subdir("gone%d" % n)
                make_image(os.path.join(gone, "x.img"), *FOUR_RECORDS)
                cwd = os.path.join(self.dir, cwd)
                lead = self.quit_output([arg], cwd=cwd)

                def remove():
                    shutil.rmtree(gone)
                    return SAVE

                out, status, err = terminal_session([arg], [(PROMPT, remove)], cwd)
                self.assertEqual(b"", err)
                self.assertFailedSave(out, status, lead, output, 2)
                self.assertEqual({}, tree_files(self.dir))

    def test_permission_bits_of_the_saved_file(self):
        """A new file gets the image's bits less the umask, so it is never
        more open than the image; a replaced file keeps its own.
        drivetab.1: "A new output file gets the image's permission bits (never
        set-id bits), less the umask, as cp does: it is never more open than
        the image.\""""
        rows = []  # image mode, output mode before (None: no output yet), umask, mode after
        for mode in (0o600, 0o640, 0o644, 0o664):
            for umask in (0o022, 0o077, 0o000):
                rows.append((mode, None, umask, mode & ~umask))
        rows += [(0o600, 0o640, 0o022, 0o640), (0o644, 0o604, 0o022, 0o604),
                 (0o600, 0o444, 0o022, 0o444), (0o644, 0o666, 0o077, 0o666),
                 (0o4755, None, 0o022, 0o755)]
        for n, (mode, before, umask, after) in enumerate(rows):
            with self.subTest(mode=oct(mode), before=before and oct(before), umask=oct(umask)):
                d = self.subdir("row%d" % n)
                raw = make_image(os.path.join(d, "x.img"), *FOUR_RECORDS, "--bad-checksum", "1")
                os.chmod(os.path.join(d, "x.img"), mode)
                if before is not None:
                    write_file(os.path.join(d, "x.img.new"), b"old")
                    os.chmod(os.path.join(d, "x.img.new"), before)
                r, lead = self.save_run(["x.img"], cwd=d, umask=umask)
                self.assertSaved(r, lead, "x.img.new")
                self.assertEqual({"x.img": raw, "x.img.new": saved(raw)}, tree_files(d))
                self.assertEqual(oct(after),
                                 oct(os.stat(os.path.join(d, "x.img.new")).st_mode & 0o7777))

    def test_replaced_file_keeps_its_owner(self):
        """Root keeps the owner and group; a user who may not gets the file as
        its own, with the permission bits kept all the same."""
        if os.geteuid() != 0:
            self.skipTest("needs root, to give files to other owners")
        rows = [  # owner before, the run's prefix, owner after
            ((65534, 65534), (), (65534, 65534)), ((0, 65534), (), (0, 65534)),
            ((0, 0), NOBODY, (65534, 65534)),
        ]
        for n, (owner, prefix, after) in enumerate(rows):
            with self.subTest(owner=owner, unprivileged=bool(prefix)):
                d = self.subdir("row%d" % n)
                os.chown(d, 65534, 65534)
                path = os.path.join(d, "x.new")
                raw = make_image(path, *FOUR_RECORDS, "--bad-checksum", "1")
                os.chown(path, *owner)
                os.chmod(path, 0o666)
                r, lead = self.save_run(["x.new"], cwd=d, prefix=prefix)
                self.assertSaved(r, lead, "x.new")
                st = os.stat(path)
                self.assertEqual((after, "0o666"), ((st.st_uid, st.st_gid), oct(st.st_mode & 0o7777)))
                self.assertEqual({"x.new": saved(raw)}, tree_files(d))

    def test_save_through_symbolic_link(self):
        """The link stays; the file it points to is replaced (or created)."""
        raw = make_image(self.path("image"), *FOUR_RECORDS, "--bad-checksum", "1")
        new = saved(raw)
        rows = [  # links to make, files to make, loaded name, output, files afterwards
            ("the loaded name is a link", {"disk.new": "store/real.img"}, {"store/real.img": raw},
             "disk.new", "disk.new", {"store/real.img": new}),
            ("the output name links up a directory", {"sub/x.img.new": "../made.img"},
             {"sub/x.img": raw, "made.img": b"old"}, "sub/x.img", "sub/x.img.new",
             {"sub/x.img": raw, "made.img": new}),
            ("a chain of links", {"x.img.new": "hop", "hop": "store/real.img"},
             {"x.img": raw, "store/real.img": b"old"}, "x.img", "x.img.new",
             {"x.img": raw, "store/real.img": new}),
            ("a dangling link", {"x.img.new": "made.img"}, {"x.img": raw}, "x.img", "x.img.new",
             {"x.img": raw, "made.img": new}),
            ("a chain ending in a dangling link", {"x.img.new": "sub/hop", "sub/hop": "made.img"},
             {"x.img": raw}, "x.img", "x.img.new", {"x.img": raw, "sub/made.img": new}),
            ("a dangling link to an absolute path", {"x.img.new": "{d}/store/new.img"},
             {"x.img": raw, "store/kept": b"kept"}, "x.img", "x.img.new",
             {"x.img": raw, "store/new.img": new}),
        ]
        for n, (label, links, files, loaded, output, files_after) in enumerate(rows):
            with self.subTest(label):
                d = self.subdir("row%d" % n)
                links = {name: target.replace("{d}", d) for name, target in links.items()}
                for name, data in files.items():
                    os.makedirs(os.path.dirname(os.path.join(d, name)), exist_ok=True)
                    write_file(os.path.join(d, name), data)
                for name, target in links.items():
                    os.makedirs(os.path.dirname(os.path.join(d, name)), exist_ok=True)
                    os.symlink(target, os.path.join(d, name))
                before = tree_files(d)
                r, lead = self.save_run([loaded], cwd=d)
                self.assertSaved(r, lead, output)
                expected = dict(before)
                expected.update(files_after)
                self.assertEqual(expected, tree_files(d))

    def test_file_with_two_links_is_written_in_place(self):
        # A longer old file: writing in place must leave none of its bytes.
        raw = make_image(self.path("x.new"), *FOUR_RECORDS) + b"\nleft over" * 100
        write_file(self.path("x.new"), raw)
        os.link(self.path("x.new"), self.path("other"))
        inode = os.stat(self.path("x.new")).st_ino
        r, lead = self.save_run(["x.new"])
        self.assertSaved(r, lead, "x.new")
        self.assertEqual({"x.new": saved(raw), "other": saved(raw)}, tree_files(self.dir))
        st = os.stat(self.path("x.new"))
        self.assertEqual((inode, 2), (st.st_ino, st.st_nlink))

    def test_output_that_is_a_hard_link_to_the_image_is_written_over(self):
        """README: "It then saves the whole image, with a correct checksum on
        every record, under a new name (`NAME.new`), so the image you loaded
        stays as it was, unless `NAME.new` is another hard link to the same
        file, which the save then writes over.\""""
        raw = make_image(self.path("x.img"), *FOUR_RECORDS, "--bad-checksum", "1")
        os.link(self.path("x.img"), self.path("x.img.new"))
        r, lead = self.save_run(["x.img"])
        self.assertSaved(r, lead, "x.img.new")
        self.assertNotEqual(raw, saved(raw))
        self.assertEqual({"x.img": saved(raw), "x.img.new": saved(raw)}, tree_files(self.dir))
        self.assertTrue(os.path.samefile(self.path("x.img"), self.path("x.img.new")))

    def test_fifo_and_device_outputs_are_written_in_place(self):
        raw = make_image(self.path("x.img"), *FOUR_RECORDS)  # fits a pipe's buffer
        os.mkfifo(self.path("x.img.new"))
        reader = os.open(self.path("x.img.new"), os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, reader)
        r, lead = self.save_run(["x.img"])
        self.assertSaved(r, lead, "x.img.new")
        received = b""
        while chunk := os.read(reader, 65536):
            received += chunk
        self.assertEqual(saved(raw), received)
        self.assertEqual({"x.img": raw, "x.img.new": "fifo"}, tree_files(self.dir))

        os.unlink(self.path("x.img.new"))
        os.symlink("/dev/null", self.path("x.img.new"))
        r, lead = self.save_run(["x.img"])
        self.assertSaved(r, lead, "x.img.new")
        self.assertEqual({"x.img": raw, "x.img.new": ("link", "/dev/null")}, tree_files(self.dir))

    def test_in_place_write_is_flushed_only_to_a_regular_file(self):
        strace = self.strace()
        raw = make_image(self.path("x.new"), *FOUR_RECORDS)
        write_file(self.path("x.img"), raw)
        os.link(self.path("x.new"), self.path("other"))
        os.mkfifo(self.path("x.img.new"))
        reader = os.open(self.path("x.img.new"), os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, reader)
        trace = self.path("fsync.log")
        rows = [("two hard links", "x.new", [self.path("x.new")]), ("a FIFO", "x.img", [])]
        for label, loaded, flushed in rows:
            with self.subTest(label):
                r = self.run_ok([loaded], SAVE, prefix=[strace, "-qq", "-f", "-y", "-o", trace,
                                                        "-e", "trace=fsync"])
                self.assertEqual(0, r.status, r.stdout[-200:])
                calls = read_file(trace).decode().splitlines()
                self.assertEqual(flushed, [re.search(r"fsync\(\d+<(.*)>\)", c).group(1)
                                           for c in calls], calls)
        self.assertEqual(saved(raw), read_file(self.path("other")))


class ConcurrentSaves(SaveCase):

    def test_pairs_of_runs_saving_one_output_at_the_same_moment(self):
        """Both runs of each pair are released from the menu together: both
        save, and the output is one of their two complete images.
        drivetab.1: "Two runs saving the same output at the same moment both
        succeed; the output then holds one of their two complete images.\""""
        raw = make_image(self.path("image"))
        edits = [b"1\nFirst\n0\n0\n0\n0\n", b"1\nSecond\n0\n0\n0\n0\n"]
        images = []
        for n, edit in enumerate(edits):
            d = self.subdir("alone%d" % n)
            write_file(os.path.join(d, "x.img"), raw)
            self.assertEqual(0, self.run_ok(["x.img"], edit + SAVE, cwd=d).status)
            images.append(read_file(os.path.join(d, "x.img.new")))
        self.assertNotEqual(images[0], images[1])
        for existing in (False, True):
            for pair in range(20):
                with self.subTest(existing=existing, pair=pair):
                    d = self.subdir("pair%d%d" % (existing, pair))
                    write_file(os.path.join(d, "x.img"), raw)
                    if existing:
                        write_file(os.path.join(d, "x.img.new"), b"old")
                    runs = [start_on_terminal(["x.img"], d) for _ in edits]
                    for (p, _), edit in zip(runs, edits):
                        p.stdin.write(edit)
                        p.stdin.flush()
                    for _, screen in runs:
                        # The second prompt: the run waits at the menu after its edit.
                        edited = screen.read_until(lambda shown: shown.count(PROMPT) == 2, 10)
                        self.assertTrue(edited, screen.data[-200:])
                    for p, _ in runs:
                        p.stdin.write(SAVE)
                        p.stdin.flush()
                    ends = [finish_on_terminal(p, screen, 10) for p, screen in runs]
                    self.assertEqual([(0, b""), (0, b"")], ends)
                    files = tree_files(d)
                    self.assertIn(files.pop("x.img.new"), images)
                    self.assertEqual({"x.img": raw}, files)


class UnderTheRoot(SaveCase):

    def test_image_directly_under_the_root_directory(self):
        """A chroot of its own, with /proc (and without, where the temporary
        file is named "//.drivetabXXXXXX"), and the working directory on
        another file system: the image /x.img is saved as /x.img.new, through
        files in the root directory itself."""
        if EMULATED:
            self.skipTest("the emulator would have to be put into the chroot too")
        if os.geteuid() != 0 or shutil.which("unshare") is None:
            self.skipTest("needs root and unshare")
        root = self.subdir("root")
        libraries = subprocess.run(["ldd", DRIVETAB], capture_output=True, text=True).stdout
        for path in re.findall(r"(/\S+) \(0x", libraries):
            os.makedirs(root + os.path.dirname(path), exist_ok=True)
            shutil.copy(path, root + path)
        shutil.copy(DRIVETAB, os.path.join(root, "drivetab"))
        os.mkdir(os.path.join(root, "proc"))
        os.mkdir(os.path.join(root, "elsewhere"))
        raw = make_image(os.path.join(root, "x.img"), *FOUR_RECORDS, "--bad-checksum", "1")
        write_file(self.path("answers"), SAVE)
        enter = ("import os, sys; os.chroot(sys.argv[1]); os.chdir('/elsewhere'); "
                 "os.execv('/drivetab', ['/drivetab', '/x.img'])")
        for existing in (False, True):
            for proc in (True, False):
                with self.subTest(existing=existing, proc=proc):
                    if SANITIZED and not proc:
                        self.skipTest("AddressSanitizer cannot start without /proc")
                    files = {"x.img": raw}
                    if existing:
                        files["x.img.new"] = b"old"
                    for name in os.listdir(root):
                        if name.startswith("x.img"):
                            os.remove(os.path.join(root, name))
                    for name, data in files.items():
                        write_file(os.path.join(root, name), data)
                    script = ('mount -t tmpfs tmpfs "$1/elsewhere" || exit 90\n'
                              + ('mount -t proc proc "$1/proc" || exit 90\n' if proc else "")
                              + 'exec "$2" -c "$3" "$1" < "$4"\n')
                    p = subprocess.run(["unshare", "-m", "sh", "-c", script, "sh", root,
                                        sys.executable, enter, self.path("answers")],
                                       capture_output=True)
                    if p.returncode == 90:
                        self.skipTest("cannot mount in a private mount namespace: %r" % p.stderr)
                    self.assertEqual((b"", 0), (p.stderr, p.returncode), p.stdout[-300:])
                    self.assertTrue(p.stdout.endswith(b"Saving to /x.img.new\n"), p.stdout[-100:])
                    saved_files = {name: read_file(os.path.join(root, name))
                                   for name in os.listdir(root) if name.startswith(("x.", "."))}
                    self.assertEqual({"x.img": raw, "x.img.new": saved(raw)}, saved_files)


class LargeSave(SaveCase):

    def test_image_beyond_2_gib_saves_byte_for_byte(self):
        """A sparse image of 2,147,483,000 bytes, nearly all of it trailer:
        Linux moves less than that in one write request, and the save goes on
        after the short write. The output, about 2.1 GB, is written for real.
        drivetab.1: "A write that stores only part of its bytes goes on with the
        rest\""""
        if EMULATED:
            self.skipTest("writing 2.1 GB under an emulator takes too long; the native build "
                          "runs this test")
        if SANITIZED:
            self.skipTest("AddressSanitizer's shadow memory would double what the 2.1 GB "
                          "trailer takes; the plain build runs this test")
        if os.environ.get("DRIVETAB_REFERENCE"):
            self.skipTest("the reference build, which this build is compared with, runs this test")
        size = 2147483000
        free = os.statvfs(self.dir)
        if free.f_bavail * free.f_frsize < size + (256 << 20):
            self.skipTest("needs about 2.2 GB of free disk space in " + self.dir)
        with open("/proc/meminfo") as f:
            available = dict(line.split(":", 1) for line in f).get("MemAvailable", "0 kB")
        if int(available.split()[0]) * 1024 < 2500 << 20:
            self.skipTest("needs about 2.5 GB of available memory for the trailer")
        path = self.path("big.img")
        make_image(path)
        os.truncate(path, size)
        lead = self.quit_output(["big.img"])
        r = self.run_ok(["big.img"], SAVE, timeout=600)
        self.assertSaved(r, lead, "big.img.new")
        self.assertEqual(size, os.path.getsize(self.path("big.img.new")))
        p = subprocess.run(["cmp", path, self.path("big.img.new")], capture_output=True,
                           stdin=subprocess.DEVNULL)
        self.assertEqual((b"", 0), (p.stdout + p.stderr, p.returncode))
        self.assertEqual(["big.img", "big.img.new"], sorted(os.listdir(self.dir)))


class WithoutProc(SaveCase):

    def test_image_loads_and_saves_where_proc_is_missing(self):
        """Without /proc the image is opened by its name again (and still
        checked to be the same regular file), and the save falls back to a
        named temporary file; a FIFO is still refused."""
        if SANITIZED:
            self.skipTest("AddressSanitizer cannot start without /proc")
        if EMULATED:
            self.skipTest("the emulator needs /proc")
        hide = 'mount -t tmpfs none /proc && exec "$@"'
        probe = subprocess.run(["unshare", "-m", "sh", "-c", hide, "sh", "true"],
                               stdin=subprocess.DEVNULL, capture_output=True)
        if probe.returncode != 0:
            self.skipTest("cannot hide /proc in a private mount namespace: %r" % probe.stderr)
        prefix = ["unshare", "-m", "sh", "-c", hide, "sh"]
        raw = make_image(self.path("x.img"), *FOUR_RECORDS, "--bad-checksum", "1")
        for existing in (False, True):
            with self.subTest(existing=existing):
                if existing:
                    write_file(self.path("x.img.new"), b"old")
                lead = self.quit_output(["x.img"])
                r = self.run_ok(["x.img"], SAVE, prefix=prefix)
                self.assertSaved(r, lead, "x.img.new")
                self.assertEqual({"x.img": raw, "x.img.new": saved(raw)}, tree_files(self.dir))
        os.mkfifo(self.path("pipe.img"))
        r = self.run_ok(["pipe.img"], SAVE, prefix=prefix, timeout=5)
        self.assertFailed(r, 5, b"Reading pipe.img")


class SrecordInterop(SaveCase):

    def test_srec_cat_reads_the_saved_records(self):
        srec_cat = shutil.which("srec_cat")
        if srec_cat is None:
            self.skipTest("srec_cat (package srecord) is not installed")
        raw = make_image(self.path("x.img"), "--address", "0", "--record-size", "251", "--no-s8")
        r, lead = self.save_run(["x.img"], EDIT + SAVE)
        self.assertSaved(r, lead, "x.img.new")
        out = read_file(self.path("x.img.new"))
        expected = decode_image(raw)
        apply_edit(expected.store)
        self.assertEqual(encode_image(expected), out)

        # One saved S2 record a line, between a header and an end record.
        lines, at = [b"S0030000FC"], 546
        while at < len(out):
            size = 12 + 2 * ((int(out[at + 2:at + 4], 16) - 4) % 256)
            lines.append(out[at:at + size])
            at += size
        self.assertEqual(len(expected.records) + 1, len(lines))
        write_file(self.path("saved.srec"), b"\n".join(lines + [b"S804000000FB"]) + b"\n")
        p = subprocess.run([srec_cat, "saved.srec", "-o", "data.bin", "-binary"], cwd=self.dir,
                           capture_output=True, stdin=subprocess.DEVNULL)
        self.assertEqual((b"", 0), (p.stderr, p.returncode))
        self.assertEqual(bytes(expected.store[:expected.data_size()]),
                         read_file(self.path("data.bin")))

        # The same lines with one checksum off by one are refused: the check above can fail.
        lines[5] = lines[5][:-2] + b"%02X" % ((int(lines[5][-2:], 16) + 1) % 256)
        write_file(self.path("bad.srec"), b"\n".join(lines) + b"\n")
        p = subprocess.run([srec_cat, "bad.srec", "-o", "/dev/null", "-binary"], cwd=self.dir,
                           capture_output=True, stdin=subprocess.DEVNULL)
        self.assertNotEqual(0, p.returncode)
        self.assertIn(b"checksum", p.stderr)


    def test_srec_cat_refuses_a_record_of_252_data_bytes(self):
        """README: "A record of 252 data bytes is saved with the count 00, as
        the image format has it; `srec_cat` refuses such a record ("line
        length invalid").\""""
        srec_cat = shutil.which("srec_cat")
        if srec_cat is None:
            self.skipTest("srec_cat (package srecord) is not installed")
        raw = make_image(self.path("x.img"), "--address", "0", "--record-size", "252", "--no-s8")
        r, lead = self.save_run(["x.img"])
        self.assertSaved(r, lead, "x.img.new")
        out = read_file(self.path("x.img.new"))
        self.assertEqual(raw, out)
        first = out[546:546 + 516]
        self.assertEqual(s2_record(0, bytes(decode_image(raw).store[:252])), first)
        self.assertTrue(first.startswith(b"S200000000"), first[:12])
        write_file(self.path("first.srec"), b"S0030000FC\n" + first + b"\nS804000000FB\n")
        p = subprocess.run([srec_cat, "first.srec", "-o", "/dev/null", "-binary"], cwd=self.dir,
                           capture_output=True, stdin=subprocess.DEVNULL)
        self.assertNotEqual(0, p.returncode)
        self.assertIn(b"line length invalid", p.stderr)

if __name__ == "__main__":
    unittest.main()
