"""A save never drops an edit or the only copy. After the menu's S, before
"Saving to ", a save is refused with status 202 when an edit wrote at or
beyond the end of the data that the load stored, or when the image would
replace itself (by its name, or through a link that leads to the loaded
file) although its load stopped early at a byte other than "S".
A line before the report says which; nothing is written. Any other save,
an early-stopped image saved to another name included, goes on."""

import os
import unittest

from model import (PROMPT, decode_image, encode_image, rename_entry, s2_places, sample_options,
                   set_field)
from runner import Case, read_file, write_file
from snapshot import directory_files


class RefusedSave(Case):

    def assertRefused(self, name, answers, because):
        before = directory_files(self.dir)
        r = self.run_ok([name], answers)
        lead = r.stdout[:r.stdout.rindex(PROMPT) + len(PROMPT)]
        self.assertFailed(r, 202, lead + b"Not saved: " + because + b"\n")
        self.assertEqual(before, directory_files(self.dir))

    def assertSaved(self, name, answers, output, expected):
        r = self.run_ok([name], answers)
        self.assertEqual(0, r.status, r.stdout[-300:])
        self.assertTrue(r.stdout.endswith(PROMPT + b"Saving to " + output.encode() + b"\n"))
        self.assertEqual(expected, read_file(self.path(output)))

    def test_an_edit_beyond_the_data_is_refused(self):
        """The issue's reproduction: entry 2 renamed and given 900 cylinders
        in an image of 1000 data bytes, which hold none of its bytes."""
        self.image("small", "--data-bytes", "1000")
        self.assertRefused("small", b"2\nLost edit\n900\n0\n0\n0\nS\n",
                           b"the edits write up to data byte 44024, but the image's data end "
                           b"after 1000 bytes")

    def test_a_menu_text_beyond_the_data_is_refused_and_one_inside_saved(self):
        data = self.image("short", "--data-bytes", "44100", *sample_options())
        self.assertRefused("short", b"7\nX\n0\n0\n0\n0\nS\n",
                           b"the edits write up to data byte 44191, but the image's data end "
                           b"after 44100 bytes")
        image = decode_image(data)
        rename_entry(image.store, 4, b"X")
        self.assertSaved("short", b"4\nX\n0\n0\n0\n0\nS\n", "short.new", encode_image(image))

    def test_numbers_inside_the_data_are_saved_where_a_name_would_be_refused(self):
        data = self.image("small", "--data-bytes", "2000")
        self.assertRefused("small", b"1\nName\n0\n0\n0\n0\nS\n",
                           b"the edits write up to data byte 43991, but the image's data end "
                           b"after 2000 bytes")
        image = decode_image(data)
        set_field(image.store, 1, "cylinders", 615)
        self.assertSaved("small", b"1\n\n615\n0\n0\n0\nS\n", "small.new", encode_image(image))

    def test_a_line_end_between_records(self):
        """README: "or an image that would replace itself (`disk.new`, or an
        output name that leads to the loaded file through a symbolic link or as
        a second hard link of it) although its load stopped before the end of
        the file at a byte other than `S`."""
        sample = self.image("s.img", *sample_options())
        stop = s2_places(sample)[1]
        data = sample[:stop] + b"\r\n" + sample[stop:]
        write_file(self.path("disk"), data)
        write_file(self.path("disk.new"), data)
        # Edited: the data end after the first record, before any drive entry.
        self.assertRefused("disk", b"0\n\n5\n0\n0\n0\nS\n",
                           b"the edits write up to data byte 1717, but the image's data end "
                           b"after 64 bytes")
        # Replacing itself unedited, it would lose everything from the stop on:
        # by its name, or where the output name leads to the image's file.
        stopped = (b"the records stop at byte %d (0x0D), and the save would lose the %d "
                   b"bytes from there on" % (stop, len(data) - stop))
        self.assertRefused("disk.new", b"S\n", stopped)
        self.assertEqual(data, read_file(self.path("disk.new")))
        os.remove(self.path("disk.new"))
        layouts = [
            ("disk.new a symbolic link to disk", lambda: os.symlink("disk", self.path("disk.new"))),
            ("disk.new a second hard link of disk",
             lambda: os.link(self.path("disk"), self.path("disk.new"))),
            ("disk a symbolic link to disk.new",
             lambda: (os.rename(self.path("disk"), self.path("disk.new")),
                      os.symlink("disk.new", self.path("disk")))),
        ]
        for label, lay_out in layouts:
            with self.subTest(label):
                for name in ("disk", "disk.new"):
                    if os.path.lexists(self.path(name)):
                        os.remove(self.path(name))
                write_file(self.path("disk"), data)
                lay_out()
                self.assertRefused("disk", b"S\n", stopped)
                self.assertEqual(data, read_file(self.path("disk")))
        os.remove(self.path("disk.new"))
        os.remove(self.path("disk"))
        write_file(self.path("disk"), data)
        # Saved unedited under another name: what the load read, as before.
        self.assertSaved("disk", b"S\n", "disk.new", encode_image(decode_image(data)))
        self.assertEqual(686, len(read_file(self.path("disk.new"))))
        self.assertEqual(data, read_file(self.path("disk")))


if __name__ == "__main__":
    unittest.main()
