"""When output becomes visible: on a terminal every line and prompt is shown
before the program goes on to open a file or wait for an answer, and a
failure report there is short; through a pipe or into a file the output is
held back, yet complete when the run ends."""

import codecs
import fcntl
import os
import re
import select
import subprocess
import time
import tty
import unittest

from model import (MENU_TEXTS, PROMPT, SAMPLE_DATE, SAMPLE_DRIVES, SAMPLE_VERSION, decode_image,
                   drives_in, listing, sample_options, start_lines)
from runner import EMULATED, SANITIZED, Case, program_command, read_file, report_pattern, spawn
from terminal import terminal_session

SAMPLE_START = start_lines(b"karvo.7700", SAMPLE_DATE, SAMPLE_VERSION)
SAMPLE_LISTING = listing(SAMPLE_DRIVES)
CHAIN_LINE = re.compile(rb"  \$[0-9A-F]{8}\n")
WRITE_CALL = re.compile(rb'write\(1, "((?:[^"\\]|\\.)*)", \d+\)')


def report_chain(tail):
    """The call chain lines of the failure report that tail holds."""
    lines = tail.split(b"\n")
    # "Runtime error ...", the location again, the chain, the empty line.
    return [line + b"\n" for line in lines[2:-2]]


class TerminalCase(Case):

    def session(self, answers, args=()):
        out, status, err = terminal_session(list(args), answers, cwd=self.dir)
        self.assertEqual(b"", err, "the program wrote to standard error")
        return out, status


class VisibleOnTerminal(TerminalCase):

    def test_reading_line_is_visible_while_the_image_is_being_opened(self):
        # The image's open is held up by strace: "Reading " and the name must
        # be on the terminal, and nothing after them, while it is pending.
        strace = self.strace()
        self.image("slow.img", *sample_options())
        # Named by its real path, which strace then matches as it stands.
        image = os.path.realpath(self.path("slow.img"))
        log = self.path("trace.log")
        prefix = [strace, "-qq", "-o", log, "-P", image, "-e", "trace=openat",
                  "-e", "inject=openat:delay_enter=500000"]
        shown = b"Reading " + image.encode()
        whole = (start_lines(image.encode(), SAMPLE_DATE, SAMPLE_VERSION) + SAMPLE_LISTING
                 + PROMPT)
        out, status, err = terminal_session([image], [(shown, b""), (whole, b"q\n")], self.dir,
                                            prefix=prefix)
        self.assertEqual((whole, 1, b""), (out, status, err))
        self.assertIn("(DELAYED)", read_file(log).decode().splitlines()[0])

    def test_reading_line_is_written_before_the_image_is_opened(self):
        strace = self.strace()
        self.image("order.img", *sample_options())
        log = self.path("trace.log")
        master, slave = os.openpty()
        tty.setraw(slave)
        p = subprocess.Popen([strace, "-qq", "-o", log, "-s", "300", "-e", "trace=openat,write",
                              *program_command(), "order.img"], stdin=subprocess.PIPE, stdout=slave,
                             stderr=subprocess.PIPE, cwd=self.dir)
        os.close(slave)
        p.stdin.write(b"q\n")
        p.stdin.close()
        out = b""
        while True:
            ready, _, _ = select.select([master], [], [], 30)
            if not ready:
                break
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            out += chunk
        status = p.wait(timeout=30)
        err = p.stderr.read()
        p.stderr.close()
        os.close(master)
        if not os.path.exists(log) or status != 1:
            self.skipTest("the program cannot be traced here: %r" % err)
        self.assertEqual(b"", err)
        self.assertEqual(start_lines(b"order.img", SAMPLE_DATE, SAMPLE_VERSION) + SAMPLE_LISTING
                         + PROMPT, out)
        # Everything written to the terminal before the image is opened.
        shown = b""
        for call in read_file(log).split(b"\n"):
            if call.startswith(b"openat(") and b'"order.img"' in call:
                break
            written = WRITE_CALL.match(call)
            if written:
                shown += codecs.escape_decode(written.group(1))[0]
        else:
            self.fail("the image was never opened")
        self.assertEqual(b"Reading order.img", shown)

    def test_every_prompt_is_visible_before_its_answer(self):
        image = decode_image(self.image("karvo.7700", *sample_options()))
        offset, length = MENU_TEXTS[6]
        menu_line = b'Menu Entry: "' + bytes(image.store[offset:offset + length]) + b'"\n'
        self.assertEqual((b"Nordel ND-110", 1160, 580, 580, 5, 4, 9, 0x27), SAMPLE_DRIVES[6])
        edited = list(SAMPLE_DRIVES)
        edited[6] = (b"Zed" + b" " * 12, 615, 580, 580, 5, 4, 12, 0x27)
        cylinders = b"Cylinders (Enter 0 for 1160): "
        answers = [
            (SAMPLE_START + SAMPLE_LISTING + PROMPT, b"6\n"),
            (menu_line + b"name (Nordel ND-110): ", b"Zed\n"),
            (cylinders, b"\n"),  # no answer yet: nothing more is shown
            (cylinders, b"615\n"),
            (b"rwc (Enter 0 for 580): ", b"0\n"),
            (b"wpc (Enter 0 for 580): ", b"0\n"),
            (b"Heads (Enter 0 for 9): ", b"12\n"),
            (b"\n" + listing(edited) + PROMPT, b"s\n"),
        ]
        out, status = self.session(answers)
        self.assertEqual(SAMPLE_START + SAMPLE_LISTING + PROMPT + menu_line
                         + b"name (Nordel ND-110): " + cylinders
                         + b"rwc (Enter 0 for 580): wpc (Enter 0 for 580): Heads (Enter 0 for 9): "
                         + b"\n" + listing(edited) + PROMPT + b"Saving to karvo.7700.new\n", out)
        self.assertEqual(0, status)
        saved = decode_image(read_file(self.path("karvo.7700.new")))
        self.assertEqual(edited, drives_in(saved.store))


class FailureReportOnTerminal(TerminalCase):

    def test_report_on_a_terminal_holds_at_most_nine_chain_lines(self):
        self.image("karvo.7700", *sample_options())
        cylinders = b"Cylinders (Enter 0 for 820): "
        out, status = self.session([(SAMPLE_LISTING + PROMPT, b"2\n"),
                                    (b"name (Talon HX-40): ", b"X\n"),
                                    (cylinders, b"abc\n")])
        self.assertEqual(106, status)
        at = out.index(cylinders) + len(cylinders)
        self.assertRegex(out[at:], report_pattern(106))
        terminal_chain = report_chain(out[at:])
        self.assertLessEqual(len(terminal_chain), 9)
        self.assertGreaterEqual(len(terminal_chain), 1)
        for line in terminal_chain:
            self.assertRegex(line, CHAIN_LINE)

        # The same failure through a pipe reports the same places; on the
        # terminal the chain can only be cut short.
        piped = self.run_ok([], b"2\nX\nabc\n")
        self.assertEqual(106, piped.status)
        at = piped.stdout.index(cylinders) + len(cylinders)
        self.assertEqual(out[at:].split(b"\n")[:2], piped.stdout[at:].split(b"\n")[:2])
        self.assertEqual(report_chain(piped.stdout[at:])[:9], terminal_chain)


class HeldOutput(TerminalCase):

    def test_quit_leaves_listing_and_prompt_complete_in_a_pipe_and_a_file(self):
        self.image("karvo.7700", *sample_options())
        piped = self.run_ok([], b"q\n")
        self.assertEqual(SAMPLE_START + SAMPLE_LISTING + PROMPT, piped.stdout)
        self.assertEqual(1, piped.status)

        with open(self.path("out.txt"), "wb") as out:
            p = subprocess.run(program_command(), input=b"q\n", stdout=out, stderr=subprocess.PIPE,
                               cwd=self.dir, timeout=60)
        self.assertEqual(b"", p.stderr)
        self.assertEqual(1, p.returncode)
        self.assertEqual(SAMPLE_START + SAMPLE_LISTING + PROMPT, read_file(self.path("out.txt")))

    def test_end_of_input_at_the_menu_in_a_pipe(self):
        self.image("karvo.7700", *sample_options())
        piped = self.run_ok([], b"8\n")
        self.assertEqual(SAMPLE_START + (SAMPLE_LISTING + PROMPT) * 2 + b"\n", piped.stdout)
        self.assertEqual(1, piped.status)


class NonBlockingConsole(Case):
    """A parent may hand over a non-blocking standard input or output: the
    program then waits in poll where it would block, completes exactly as
    with blocking descriptors, and costs no processor time while it waits.
    drivetab.1: "a read or a write that would block (EAGAIN) waits until its
    descriptor is ready\""""

    # Shows the listing nine times (more than 4,096 bytes), edits and saves.
    ANSWERS = b"9\n" * 8 + b"1\nPolled\n615\n0\n0\n0\nS\n"

    def setUp(self):
        super().setUp()
        self.original = self.image("karvo.7700", *sample_options())

    def finish(self, p):
        """Waits for p: (exit status, processor seconds of the whole run)."""
        _, status, usage = os.wait4(p.pid, 0)
        p.returncode = os.waitstatus_to_exitcode(status)
        err = p.stderr.read()
        p.stderr.close()
        self.assertEqual(b"", err, "the program wrote to standard error")
        return p.returncode, usage.ru_utime + usage.ru_stime

    def saved_and_cleared(self):
        saved = read_file(self.path("karvo.7700.new"))
        os.remove(self.path("karvo.7700.new"))
        return saved

    def blocking_run(self):
        """(output, status, processor seconds, saved file) of the dialogue on
        blocking descriptors."""
        with open(self.path("answers"), "wb") as f:
            f.write(self.ANSWERS)
        with open(self.path("answers"), "rb") as stdin:
            p = spawn([], stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                      cwd=self.dir)
            out = p.stdout.read()
            p.stdout.close()
            status, cpu = self.finish(p)
        return out, status, cpu, self.saved_and_cleared()

    def assertIdle(self, cpu, blocking_cpu):
        # Spinning through the wait would cost a whole second.
        if EMULATED or SANITIZED:
            self.assertLess(cpu, blocking_cpu + 0.25)
        else:
            self.assertLess(cpu, 0.05)

    def test_non_blocking_input_fed_after_a_second(self):
        expected = self.blocking_run()
        reader, writer = os.pipe()
        os.set_blocking(reader, False)
        p = spawn([], stdin=reader, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=self.dir)
        os.close(reader)
        time.sleep(1)
        os.write(writer, self.ANSWERS)
        os.close(writer)
        out = p.stdout.read()
        p.stdout.close()
        status, cpu = self.finish(p)
        self.assertEqual(expected[:2] + expected[3:], (out, status, self.saved_and_cleared()))
        self.assertIdle(cpu, expected[2])

    def test_non_blocking_output_into_a_small_pipe_read_after_a_second(self):
        expected = self.blocking_run()
        self.assertGreater(len(expected[0]), 4096)
        reader, writer = os.pipe()
        fcntl.fcntl(writer, fcntl.F_SETPIPE_SZ, 4096)
        os.set_blocking(writer, False)
        with open(self.path("answers"), "rb") as stdin:
            p = spawn([], stdin=stdin, stdout=writer, stderr=subprocess.PIPE, cwd=self.dir)
        os.close(writer)
        time.sleep(1)
        with os.fdopen(reader, "rb") as f:
            out = f.read()
        status, cpu = self.finish(p)
        self.assertEqual(expected[:2] + expected[3:], (out, status, self.saved_and_cleared()))
        self.assertIdle(cpu, expected[2])


if __name__ == "__main__":
    unittest.main()
