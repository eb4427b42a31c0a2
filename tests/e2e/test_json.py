"""--list --json and --check --json: one JSON object a line for each image,
failed ones too, whose texts are the image's bytes one code point each."""

import json
import os
import unittest

from model import (DRIVE_NAMES, MENU_TEXTS, SAMPLE_DRIVES, decode_image, encode_image, menu_place,
                   name_place, record_places, s2_places, sample_options, with_store_bytes)
from runner import Case, make_image, run, write_file


def objects(test, args, status=0, stderr=b"", cwd=None):
    """The objects of a run, one a line, after checking that the output is
    ASCII and holds one line per object."""
    r = run(args, cwd=cwd or test.dir)
    test.assertEqual((stderr, status), (r.stderr, r.status))
    test.assertTrue(r.stdout.endswith(b"\n"))
    test.assertTrue(all(b < 0x80 for b in r.stdout), "the output is not pure ASCII")
    return [json.loads(line) for line in r.stdout.decode("ascii").split("\n")[:-1]]


def text_bytes(value):
    return value.encode("latin-1")


class JsonCase(Case):

    def setUp(self):
        super().setUp()
        self.sample = self.image("s.img", *sample_options())


class EveryByte(JsonCase):

    def test_every_byte_value_comes_back_from_names_menus_date_and_version(self):
        image = decode_image(self.sample)
        fill = bytes(range(256)) * 2
        at = 0

        def take(n):
            nonlocal at
            at += n
            return fill[at - n:at]

        slots = [take(16) for _ in range(9)]
        menus = [take(length) for _, length in MENU_TEXTS]
        image.date[:] = take(18)
        image.version[:] = take(8)
        self.assertGreaterEqual(at, 256)
        for i, slot in enumerate(slots):
            image.store[DRIVE_NAMES + 16 * i:DRIVE_NAMES + 16 * i + 16] = slot
        for (offset, length), menu in zip(MENU_TEXTS, menus):
            image.store[offset:offset + length] = menu
        write_file(self.path("bytes.img"), encode_image(image))
        [listed] = objects(self, ["--list", "--json", "bytes.img"])
        self.assertEqual(bytes(image.date), text_bytes(listed["date"]))
        self.assertEqual(bytes(image.version), text_bytes(listed["version"]))
        for i, drive in enumerate(listed["drives"]):
            self.assertEqual(slots[i], text_bytes(drive["name"]))
            if i < 8:
                self.assertEqual(menus[i], text_bytes(drive["menu"]))
        # An image named with every byte but NUL and "/" comes back too.
        name = bytes(b for b in range(1, 256) if b != ord("/"))
        os.rename(self.path("bytes.img"), os.path.join(self.dir.encode(), name))
        [listed] = objects(self, ["--list", "--json", os.fsdecode(name)])
        self.assertEqual(name, text_bytes(listed["image"]))
        [checked] = objects(self, ["--check", "--json", os.fsdecode(name)], 1)
        self.assertEqual(name, text_bytes(checked["image"]))
        # Every text that holds a control byte has a finding for its first.
        expected = []
        for i in range(9):
            for text, value in (("name", slots[i]), ("menu", menus[i] if i < 8 else b"")):
                found = [(p, b) for p, b in enumerate(value) if 1 <= b <= 31 or b == 127][:1]
                expected += [{"kind": "control_byte", "entry": i, "text": text, "position": p,
                              "byte": b} for p, b in found]
        self.assertEqual(5, len(expected))
        self.assertEqual((expected, 5), (checked["findings"], checked["finding_count"]))


class Objects(JsonCase):

    def test_the_sample_holds_every_member(self):
        [listed] = objects(self, ["--list", "--json", "s.img"])
        self.assertEqual(["format", "image", "date", "version", "drives", "warnings", "findings",
                          "finding_count"], list(listed))
        self.assertEqual((1, "s.img", "12/03/91 14:07:55 ", "V2.31.07", [], [], 0),
                         (listed["format"], listed["image"], listed["date"], listed["version"],
                          listed["warnings"], listed["findings"], listed["finding_count"]))
        image = decode_image(self.sample)
        for i, (drive, (name, cyl, rwc, wpc, o1, o2, heads, o3)) in enumerate(
                zip(listed["drives"], SAMPLE_DRIVES)):
            slot = bytes(image.store[DRIVE_NAMES + 16 * i:DRIVE_NAMES + 16 * i + 16])
            menu = None
            if i < 8:
                offset, length = MENU_TEXTS[i]
                menu = bytes(image.store[offset:offset + length]).decode("latin-1")
            self.assertEqual({"index": i, "name": slot.decode("latin-1"), "cylinders": cyl,
                              "rwc": rwc, "wpc": wpc, "opaque1": o1, "opaque2": o2,
                              "heads": heads, "opaque3": o3, "menu": menu,
                              "editable": i < 8}, drive)
        self.assertEqual(slot.split(b"\0")[0], name)

    def test_one_line_for_each_image_in_its_order(self):
        bad = bytearray(self.sample)
        offset = s2_places(self.sample)[1] + 14
        bad[offset] = ord("x")
        write_file(self.path("bad.img"), bytes(bad))
        os.mkdir(self.path("dir"))
        names = ["s.img", "missing.img", "bad.img", "dir", "s.img"]
        stderr = (b"drivetab: missing.img: No such file or directory\n"
                  b"drivetab: bad.img: byte %d: illegal hex character \"x\"\n"
                  b"drivetab: dir: not a regular file\n" % offset)
        for option in ("--list", "--check"):
            with self.subTest(option):
                found = objects(self, [option, "--json", *names], 2, stderr)
                self.assertEqual(names, [o["image"] for o in found])
                errors = [o.get("error") for o in found]
                self.assertEqual(
                    [None, {"status": 2, "message": "No such file or directory"},
                     {"status": 65, "message": 'byte %d: illegal hex character "x"' % offset,
                      "offset": offset},
                     {"status": 5, "message": "not a regular file"}, None], errors)
                self.assertTrue(all(o["format"] == 1 for o in found))
                self.assertEqual([([], 0)] * 5, [(o["findings"], o["finding_count"])
                                                 for o in found])
                # A failed image has no texts or drives of its own.
                self.assertFalse({"date", "drives"} & set(found[1]))

    def test_warnings_and_findings_hold_their_offsets(self):
        data = self.image("odd.img", "--bad-checksum", "3", *sample_options())
        places = s2_places(data)
        expected = {"kind": "checksum", "offset": places[2], "record": 3,
                    "found": (int(data[places[3] - 2:places[3]], 16)),
                    "expected": (int(self.sample[places[3] - 2:places[3]], 16))}
        self.assertEqual(expected["found"], (expected["expected"] + 1) % 256)
        [listed] = objects(self, ["--list", "--json", "odd.img"])
        self.assertEqual([expected], listed["warnings"])
        [checked] = objects(self, ["--check", "--json", "odd.img"], 1)
        self.assertEqual({"format": 1, "image": "odd.img", "findings": [expected],
                          "finding_count": 1}, checked)

    def test_a_listing_holds_every_finding_of_the_check_and_its_warnings_stay(self):
        # An unknown record, data that end inside entry 5's menu text, and a
        # control byte in name 3 and in menu text 4.
        data = with_store_bytes(make_image(self.path("x"), "--data-bytes", "44110",
                                           *sample_options()),
                                {name_place(3, 1): 0x1B, menu_place(4, 28): 0x7F})
        place = s2_places(data)[1]
        write_file(self.path("x"), data[:place] + b"S105" + data[place:])
        unknown = {"kind": "unknown_record", "offset": place, "type": "1"}
        findings = [unknown, {"kind": "short_data", "data_bytes": 44110, "before": "menu_texts"},
                    {"kind": "control_byte", "entry": 3, "text": "name", "position": 1,
                     "byte": 27},
                    {"kind": "control_byte", "entry": 4, "text": "menu", "position": 28,
                     "byte": 127}]
        [listed] = objects(self, ["--list", "--json", "x"])
        [checked] = objects(self, ["--check", "--json", "x"], 1)
        self.assertEqual(([unknown], findings, 4), (listed["warnings"], listed["findings"],
                                                    listed["finding_count"]))
        self.assertEqual((findings, 4), (checked["findings"], checked["finding_count"]))
        # Beyond the first 2,048 findings only the count goes on: the warnings
        # are those among them, and a control byte after them is counted.
        write_file(self.path("x"), data[:place] + b"S1FF" * 2100 + data[place:])
        [listed] = objects(self, ["--list", "--json", "x"])
        first = [{"kind": "unknown_record", "offset": place + 4 * k, "type": "1"}
                 for k in range(2048)]
        self.assertEqual((first, first, 2103), (listed["warnings"], listed["findings"],
                                                listed["finding_count"]))

    def test_an_entry_is_editable_while_the_data_hold_its_menu_text(self):
        """README: "true when an edit of every field of the entry would be
        saved by `--set`: an entry from 0 to 7 whose bytes all lie inside the
        data that the image holds, in an image whose load did not stop
        early"."""
        # The data end after entry 4's menu text and before entry 5's ends.
        self.image("short.img", "--data-bytes", "44100", *sample_options())
        [listed] = objects(self, ["--list", "--json", "short.img"])
        self.assertEqual([True] * 5 + [False] * 4, [d["editable"] for d in listed["drives"]])
        # All the data, but the records stop before the S8 record: --set
        # refuses every save of it.
        trailer = next(p for p, kind, _ in record_places(self.sample) if kind == ord("8"))
        write_file(self.path("stopped.img"), self.sample[:trailer] + b"\n" + self.sample[trailer:])
        [listed] = objects(self, ["--list", "--json", "stopped.img"])
        self.assertEqual([False] * 9, [d["editable"] for d in listed["drives"]])
        r = run(["--set", "0:cyl=5", "stopped.img"], cwd=self.dir)
        self.assertEqual(202, r.status)


if __name__ == "__main__":
    unittest.main()
