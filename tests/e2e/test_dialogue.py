"""The edit menu and the entry dialogue, end to end: whole sessions with the
exact output, the exit status and the saved file's drive tables. The expected
text comes from the suite's model of the image's DataStore: the listing is
formatted from it and every answer is applied to it as the menu defines."""

import os
import unittest

from model import (DRIVE_NAMES, MENU_TEXTS, NUMBER_FIELDS, PROMPT, SAMPLE_DATE, SAMPLE_DRIVES,
                   SAMPLE_VERSION, decode_image, drives_in, field_value, listing, rename_entry,
                   sample_options, set_field, start_lines)
from runner import Case, read_file

SAVED = b"Saving to karvo.7700.new\n"


def dialogue_pieces(store, i):
    """What the dialogue for entry i shows, piece by piece: the menu text
    line, the name prompt, the four number prompts and the closing line end."""
    offset, length = MENU_TEXTS[i]
    name = drives_in(store)[i][0]
    return [b'Menu Entry: "' + bytes(store[offset:offset + length]) + b'"\n',
            b"name (" + name + b"): ",
            b"Cylinders (Enter 0 for %d): " % field_value(store, i, "cylinders"),
            b"rwc (Enter 0 for %d): " % field_value(store, i, "rwc"),
            b"wpc (Enter 0 for %d): " % field_value(store, i, "wpc"),
            b"Heads (Enter 0 for %d): " % field_value(store, i, "heads"),
            b"\n"]


class Session:
    """One run as the user types it: the input, and the output and DataStore
    that the program must end with."""

    def __init__(self, image):
        self.loaded = decode_image(image)
        self.store = bytearray(self.loaded.store)
        self.stdin = b""
        self.stdout = start_lines(b"karvo.7700", SAMPLE_DATE, SAMPLE_VERSION)

    def menu(self, line):
        """One pass of the menu: the listing, the prompt and the line typed."""
        self.stdout += listing(drives_in(self.store)) + PROMPT
        self.stdin += line

    def edit(self, i, name=b"", numbers=(0, 0, 0, 0), key=None, typed=None):
        """Chooses entry i and answers with name and the four numbers; typed
        replaces the answer lines when the test types them in another form."""
        self.menu(b"%d\n" % i if key is None else key)
        self.stdout += b"".join(dialogue_pieces(self.store, i))
        if typed is None:
            typed = name + b"\n" + b"".join(b"%d\n" % n for n in numbers)
        self.stdin += typed
        rename_entry(self.store, i, name)
        for field, n in zip(NUMBER_FIELDS, numbers):
            set_field(self.store, i, field, n)

    def save(self, key=b"s\n"):
        self.menu(key)
        self.stdout += SAVED

    def quit(self, key=b"q\n"):
        self.menu(key)

    def end_of_input(self):
        self.menu(b"")
        self.stdout += b"\n"


class DialogueCase(Case):

    def setUp(self):
        super().setUp()
        self.original = self.image("karvo.7700", *sample_options())
        self.assertEqual(list(SAMPLE_DRIVES), drives_in(decode_image(self.original).store))

    def play(self, session, status):
        """Runs the session; checks its output, its status and that nothing
        but a save's file appeared. Returns the saved image, if any."""
        r = self.run_ok([], session.stdin)
        self.assertEqual(session.stdout, r.stdout)
        self.assertEqual(status, r.status)
        if status != 0:
            self.assertFiles({"karvo.7700": self.original})
            return None, None
        saved_bytes = read_file(self.path("karvo.7700.new"))
        saved = decode_image(saved_bytes)
        self.assertEqual(session.store, saved.store)
        self.assertEqual(0, saved.bad_checksums)
        for part in ("header", "date", "version", "trailer"):
            self.assertEqual(getattr(session.loaded, part), getattr(saved, part), part)
        self.assertEqual([(a, len(d)) for a, d in session.loaded.records],
                         [(a, len(d)) for a, d in saved.records])
        self.assertFiles({"karvo.7700": self.original, "karvo.7700.new": saved_bytes})
        os.remove(self.path("karvo.7700.new"))
        return saved, saved_bytes


class NameAnswers(DialogueCase):

    def test_name_answer_goes_into_the_slot_and_the_menu_text(self):
        cases = [
            # entry, answer typed, slot afterwards (16 bytes), menu text afterwards
            (0, b"", b"Orbis 20".ljust(16, b"\0"), None),
            (6, b"ABCD", b"ABCD" + b" " * 11 + b"\0", b"ABCD" + b" " * 28),
            (0, b"ABCDEFGHIJKLMNO", b"ABCDEFGHIJKLMNO\0", b"ABCDEFGHIJKLMNO" + b" " * 7),
            (7, b"ABCDEFGHIJKLMNOPQRST", b"ABCDEFGHIJKLMNO\0", b"ABCDEFGHIJKLMNO" + b" " * 13),
            (5, b"   ", b" " * 15 + b"\0", b" " * 19),
            # Of a 60-character line only 50 are read, and the rest is
            # discarded with the line end: the next answer is the number.
            (4, b"Q" * 10 + b"R" * 50, b"QQQQQQQQQQRRRRR\0", b"QQQQQQQQQQRRRRR" + b" " * 14),
        ]
        for i, answer, slot, menu_text in cases:
            with self.subTest(entry=i, answer=answer):
                session = Session(self.original)
                session.edit(i, answer, (615, 0, 0, 0))
                session.save()
                saved, _ = self.play(session, 0)
                offset, length = MENU_TEXTS[i]
                self.assertEqual(slot, saved.store[DRIVE_NAMES + 16 * i:DRIVE_NAMES + 16 * i + 16])
                if menu_text is None:  # unchanged
                    menu_text = session.loaded.store[offset:offset + length]
                self.assertEqual(menu_text, saved.store[offset:offset + length])
                self.assertEqual(615, field_value(saved.store, i, "cylinders"))

    def test_sixteenth_byte_of_the_slot_is_kept_and_shown(self):
        drives = list(SAMPLE_DRIVES)
        drives[1] = (b"Brevik 55 Sixtee",) + drives[1][1:]
        self.original = self.image("karvo.7700", *sample_options(drives))
        session = Session(self.original)
        self.assertEqual(drives[1][0], drives_in(session.store)[1][0])
        session.edit(1, b"AB")
        session.save()
        saved, _ = self.play(session, 0)
        self.assertEqual(b"AB" + b" " * 13 + b"e", saved.store[DRIVE_NAMES + 16:DRIVE_NAMES + 32])
        self.assertIn(b"\n1: AB             e Cyl:  754 ", session.stdout)


class NumberAnswers(DialogueCase):

    def test_number_answer_to_stored_value(self):
        cases = [(field, n, stored) for field in ("cylinders", "rwc", "wpc")
                 for n, stored in ((0, None), (615, 615), (65535, 65535), (65536, None),
                                   (65537, 1), (70000, 4464))]
        cases += [("heads", n, stored) for n, stored in
                  ((0, None), (4, 4), (255, 255), (256, 0), (300, 44), (65536, None))]
        for field, n, stored in cases:
            with self.subTest(field=field, answer=n):
                session = Session(self.original)
                numbers = [n if f == field else 0 for f in NUMBER_FIELDS]
                session.edit(3, b"", numbers)
                session.save()
                saved, _ = self.play(session, 0)
                expected = field_value(session.loaded.store, 3, field) if stored is None else stored
                self.assertEqual(expected, field_value(saved.store, 3, field))

    def test_numbers_in_other_forms(self):
        session = Session(self.original)
        # An empty line is no answer: the number comes from the next line, and
        # the prompt is not shown again. Text after a blank is discarded.
        session.edit(2, b"Zed", (615, 300, 0x100, 5),
                     typed=b"Zed\r\n\n615\n  300 cylinders\n0x100\n%101\n")
        session.save(b"S\n")
        saved, _ = self.play(session, 0)
        self.assertEqual((b"Zed" + b" " * 12, 615, 300, 256, 5),
                         (saved.store[DRIVE_NAMES + 32:DRIVE_NAMES + 47],
                          *(field_value(saved.store, 2, f) for f in NUMBER_FIELDS)))


class MenuKeys(DialogueCase):

    def test_keys_that_choose_nothing_show_the_menu_again(self):
        cases = [
            ("digits 8 and 9", [b"8\n", b"9\n"]),
            ("a line beginning with a blank", [b" 1\n"]),
            ("a byte 26 typed", [b"\x1a\n"]),
            ("a carriage return and line feed", [b"\r\n"]),
            # The line end is the key; the next line is discarded as well.
            ("an empty line", [b"\n3\n"]),
        ]
        for label, lines in cases:
            for quit_key in (b"q\n", b"Q\n"):
                with self.subTest(label, quit=quit_key):
                    session = Session(self.original)
                    for line in lines:
                        session.menu(line)
                    session.quit(quit_key)
                    self.play(session, 1)

    def test_line_beginning_with_a_digit_edits_that_entry(self):
        session = Session(self.original)
        session.edit(3, b"Trio", (400, 0, 0, 0), key=b"3abc\n")
        session.quit(b"quit\n")
        self.play(session, 1)

    def test_lower_case_s_saves_an_unedited_image_unchanged(self):
        session = Session(self.original)
        session.save(b"s\n")
        _, saved_bytes = self.play(session, 0)
        self.assertEqual(self.original, saved_bytes)

    def test_whole_session_with_edits_of_two_entries(self):
        session = Session(self.original)
        session.menu(b"9\n")
        session.edit(6, b"ABCD", (1001, 1002, 1003, 12))
        session.menu(b"\n8\n")
        session.edit(0, b"", (0, 65535, 0, 255), key=b"0 please\n")
        session.edit(6, b"Second name", (70000, 0, 0, 300))
        session.save()
        saved, _ = self.play(session, 0)
        self.assertEqual([(b"Second name    ", 4464, 1002, 1003, 0x05, 0x04, 44, 0x27)],
                         [drives_in(saved.store)[6]])
        self.assertEqual((b"Orbis 20", 612, 65535, 306, 0x05, 0x00, 255, 0xAB),
                         drives_in(saved.store)[0])


class FailuresAndEnds(DialogueCase):

    def test_invalid_number_ends_the_run_with_106_and_saves_nothing(self):
        cases = [
            # answer lines, then how many prompts of the dialogue were shown
            (b"New\nabc\n", 3),
            (b"New\n615\n-5\n", 4),
            (b"New\n615\n615\n12x 4\n", 5),
            (b"New\n615\n615\n615\n4294967296\n", 6),
        ]
        for typed, shown in cases:
            with self.subTest(typed=typed):
                session = Session(self.original)
                session.edit(1, b"First", (100, 0, 0, 0))
                session.menu(b"2\n")
                session.stdin += typed + b"s\n"
                lead = session.stdout + b"".join(dialogue_pieces(session.store, 2)[:shown])
                r = self.run_ok([], session.stdin)
                self.assertFailed(r, 106, lead)
                self.assertFiles({"karvo.7700": self.original})

    def test_end_of_input_at_the_menu_ends_with_a_line_end_and_status_1(self):
        session = Session(self.original)
        session.end_of_input()
        self.play(session, 1)
        self.assertTrue(session.stdout.endswith(PROMPT + b"\n"))

    def test_end_of_input_during_the_dialogue_keeps_the_entry(self):
        cases = [
            ("before the name", b"", (0, 0, 0, 0), b""),
            ("inside the name", b"Zed", (0, 0, 0, 0), b"Zed"),
            ("after the cylinders", b"Zed", (700, 0, 0, 0), b"Zed\n700\n"),
            ("after a whole dialogue", b"Zed", (700, 1, 2, 3), b"Zed\n700\n1\n2\n3\n"),
        ]
        for label, name, numbers, typed in cases:
            with self.subTest(label):
                session = Session(self.original)
                session.edit(5, name, numbers, typed=typed)
                session.end_of_input()
                self.play(session, 1)


if __name__ == "__main__":
    unittest.main()
