"""Saves that write into the output file itself, end to end: a file with more
than one hard link, which two runs write in turn under a lock, and a FIFO or
a device, opened for writing only. Each case checks the exact status and
every file of the directory afterwards (bytes, mode, owner, link count)."""

import fcntl
import os
import signal
import socket
import stat
import subprocess
import tempfile
import time
import unittest

from model import EIGHT_KIB, LARGEST, PROMPT, output_name
from runner import (EMULATED, SHIM, Case, make_image, read_file, shim_env, shim_log, spawn,
                    waits_for_lock, write_file)
from snapshot import directory_state
from terminal import finish_on_terminal, start_on_terminal

SAVE = b"S\n"


def comes_true(condition, seconds):
    """Whether condition() holds within seconds."""
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.01)
    return True


def wait_until(condition, seconds, what):
    if not comes_true(condition, seconds):
        raise AssertionError("timed out waiting until " + what)


def request_number(lines, name):
    """The number of the first request called name in a fault library log."""
    return next(n for n, request, _, _ in lines if request == name)


class InPlaceCase(Case):

    def setUp(self):
        super().setUp()
        self.assertTrue(os.path.exists(SHIM), "the build did not make " + SHIM)

    def skip_under_emulator(self):
        if EMULATED:
            self.skipTest("the terminal's signal would meet the emulator")

    def lead(self, args, cwd=None):
        """What a run shows up to the menu's prompt (a quit, which writes nothing)."""
        r = self.run_ok(args, b"Q\n", cwd=cwd or self.dir)
        self.assertEqual(1, r.status)
        self.assertTrue(r.stdout.endswith(PROMPT), r.stdout[-100:])
        return r.stdout

    def clean_save(self, stage, args, answers=SAVE):
        """A save of args in a scratch directory that stage(directory) fills:
        (the fault library's log of its requests, the bytes of its output)."""
        d = tempfile.mkdtemp(dir=self.dir)
        stage(d)
        log = d + ".log"
        r = self.run_ok(args, answers, cwd=d, env=shim_env(log), preload=SHIM)
        self.assertEqual(0, r.status, r.stdout[-200:])
        return shim_log(log), read_file(os.path.join(d, output_name(args[0])))


def linked(d, name, *options):
    """An image under d/name with a second hard link d/other; its bytes."""
    raw = make_image(os.path.join(d, name), *options)
    os.link(os.path.join(d, name), os.path.join(d, "other"))
    return raw


class TakingTurns(InPlaceCase):
    """Two in-place saves of one file take turns."""

    def test_the_later_run_waits_and_the_file_holds_one_whole_image(self):
        """The first run's write is held up while it holds the file; the
        second, shorter one is held up longer, so that without turns its
        write would land on the front of the longer image. Both end 0.
        drivetab.1: "Two runs saving the same output at the same moment both
        succeed; the output then holds one of their two complete images."
        drivetab.1: "For a file written in place the runs take turns (a lock
        that flock also honours): the second waits until the first has written
        and flushed the file.\""""

        def stage(d):
            make_image(os.path.join(d, "disk"))
            linked(d, "disk.new", *EIGHT_KIB)

        # The shorter image's data end before the names, where a rename would
        # be refused: it changes a number only.
        edits = {"disk": b"1\nFirst\n0\n0\n0\n0\n", "disk.new": b"1\n\n600\n0\n0\n0\n"}
        writes, images = {}, {}
        for name, edit in edits.items():
            lines, images[name] = self.clean_save(stage, [name], edit + SAVE)
            writes[name] = request_number(lines, "writev")
        self.assertLess(len(images["disk.new"]), len(images["disk"]))
        work = self.path("work")
        os.mkdir(work)
        stage(work)
        before = directory_state(work)
        runs = {}
        for name, delay in (("disk", 500), ("disk.new", 900)):
            log = self.path(name + ".log")
            env = shim_env(log, at=writes[name], delay_ms=delay)
            p, screen = start_on_terminal([name], work, env=env, preload=SHIM)
            runs[name] = (p, screen, log)
            p.stdin.write(edits[name])
            p.stdin.flush()
        try:
            for _, screen, _ in runs.values():
                # The second prompt: the run waits at the menu after its edit.
                self.assertTrue(screen.read_until(lambda shown: shown.count(PROMPT) == 2, 10),
                                screen.data[-200:])
            (first, _, first_log), (second, _, _) = runs["disk"], runs["disk.new"]
            first.stdin.write(SAVE)
            first.stdin.flush()
            wait_until(lambda: any(o == "delayed" for _, _, o, _ in shim_log(first_log)), 10,
                       "the first run writes")
            second.stdin.write(SAVE)
            second.stdin.flush()
            waited = comes_true(lambda: waits_for_lock(second.pid), 2)
        finally:
            ends = [finish_on_terminal(p, screen, 20) for p, screen, _ in runs.values()]
        self.assertEqual([(0, b""), (0, b"")], ends)
        after = directory_state(work)
        saved = after["disk.new"][0]
        self.assertTrue(saved in images.values(), "a mixed file of %d bytes" % len(saved))
        self.assertTrue(saved == images["disk.new"], "the second run's save did not come last")
        self.assertTrue(waited, "the second run never waited for the first")
        expected = dict(before)
        for name in ("disk.new", "other"):
            expected[name] = (saved,) + before[name][1:]
        self.assertEqual(expected, after)

    def test_a_wait_for_another_save_ends_at_ctrl_c(self):
        """Another process holds the file's lock as a save does: the run
        waits, without a message, and Ctrl-C ends it with the file as it was.
        A load of such a file waits as well.
        README: "A save waits, without a message, while another run saves the
        same file in place (a file with more than one hard link), and so does
        loading such a file; a save to a FIFO waits, without a message, for a
        program that reads it. Ctrl-C ends any of these waits.\""""
        self.skip_under_emulator()
        raw = linked(self.dir, "x.new")
        lead = self.lead(["x.new"])
        before = directory_state(self.dir)
        holder = open(self.path("x.new"), "rb")
        self.addCleanup(holder.close)

        # Locked once the run waits at the menu, the save waits; Ctrl-C ends it.
        p, screen = start_on_terminal(["x.new"], self.dir, typed=True)
        try:
            screen.wait_for(PROMPT, 10)
            fcntl.flock(holder, fcntl.LOCK_EX)
            os.write(screen.master, b"s\n")
            wait_until(lambda: waits_for_lock(p.pid), 10, "the save waits for the lock")
            os.write(screen.master, b"\x03")
        finally:
            status, err = finish_on_terminal(p, screen, 10)
        self.assertEqual((-signal.SIGINT, b""), (status, err))
        self.assertIn(b"Saving to x.new", screen.data)
        self.assertNotIn(b"Saving to x.new\r\n", screen.data)
        self.assertEqual(before, directory_state(self.dir))

        # The load waits too: SIGINT, which Ctrl-C sends, ends that wait, and
        # once the lock is gone the file is read.
        p = spawn(["x.new"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                  stderr=subprocess.PIPE, cwd=self.dir)
        wait_until(lambda: waits_for_lock(p.pid), 10, "the load waits for the lock")
        p.send_signal(signal.SIGINT)
        self.assertEqual((b"", b""), p.communicate(timeout=10))  # held output is lost
        self.assertEqual(-signal.SIGINT, p.returncode)
        p = spawn(["x.new"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                  stderr=subprocess.PIPE, cwd=self.dir)
        wait_until(lambda: waits_for_lock(p.pid), 10, "the load waits for the lock")
        holder.close()
        out, err = p.communicate(b"Q\n", timeout=10)
        self.assertEqual((lead, b"", 1), (out, err, p.returncode))
        self.assertEqual(before, directory_state(self.dir))
        self.assertEqual(raw, read_file(self.path("other")))

    def test_the_lock_is_held_until_the_file_is_written_and_flushed(self):
        """With standard error closed, the output is opened as descriptor 2
        and moved above it; the lock stays with it through the write, which
        the fault library holds up, and flock(1) finds the file locked."""
        lines, saved = self.clean_save(lambda d: linked(d, "x.new", *EIGHT_KIB), ["x.new"])
        work = self.path("work")
        os.mkdir(work)
        raw = linked(work, "x.new", *EIGHT_KIB)
        self.assertEqual(raw, saved)
        before = directory_state(work)
        log = self.path("held.log")
        # Standard error is closed for this run: there is nothing to read there.
        p = spawn(["x.new"], prefix=["sh", "-c", 'exec "$@" 2>&-', "sh"], preload=SHIM,
                  env=shim_env(log, at=request_number(lines, "writev"), delay_ms=600),
                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, cwd=work)
        p.stdin.write(SAVE)
        p.stdin.close()
        wait_until(lambda: any(o == "delayed" for _, _, o, _ in shim_log(log)), 10,
                   "the save writes")
        other = os.path.join(work, "other")
        probe = subprocess.run(["flock", "-n", other, "true"], stdin=subprocess.DEVNULL)
        self.assertEqual(1, probe.returncode, "the file was not locked during the write")
        self.assertEqual(0, p.wait(timeout=10))
        p.stdout.close()
        probe = subprocess.run(["flock", "-n", other, "true"], stdin=subprocess.DEVNULL)
        self.assertEqual(0, probe.returncode, "the lock outlived the run")
        self.assertEqual(before, directory_state(work))


def unused_character_major():
    """A character device number that no driver of this kernel holds, or None."""
    with open("/proc/devices") as f:
        text = f.read()
    taken = {int(line.split()[0]) for line in text.split("Block devices:")[0].splitlines()[1:]
             if line.strip()}
    return next((major for major in (60, 61, 62, 63, 120, 121, 122) if major not in taken), None)


class DeviceOutputs(InPlaceCase):
    """A FIFO or a device as the output: opened for writing only and written
    as it comes. x.img is the largest image, more than a pipe holds; s.img a
    small one that a pipe's buffer takes whole."""

    def setUp(self):
        super().setUp()
        self.images = {"x.img": make_image(self.path("x.img"), *LARGEST),
                       "s.img": make_image(self.path("s.img"), *EIGHT_KIB)}
        self.assertEqual(135054, len(self.images["x.img"]))
        self.assertLess(len(self.images["s.img"]), 65536)
        self.before = directory_state(self.dir)
        self.leads = {name: self.lead([name]) + b"Saving to " + name.encode() + b".new"
                      for name in self.images}

    def test_device_and_fifo_outputs(self):
        """drivetab.1: "The save waits for a program that reads the FIFO, and
        Ctrl-C ends that wait. A reader that leaves before the image is
        written ends the run as a closed pipe on standard output does: by
        SIGPIPE, or with status 101 where SIGPIPE is ignored. Status 0 means
        that the FIFO or device accepted every byte"
        drivetab.1: "or the output cannot be opened (ENXIO): it is a socket,
        or a device without its driver."
        drivetab.1: "0 The image was saved; a FIFO or a device as the output
        accepted every byte of it.\""""

        def after_a_second(p, output):
            time.sleep(1)
            self.assertIsNone(p.poll(), "the save did not wait for a reader")
            with open(output, "rb") as f:
                return f.read()

        def leaving_after(count):
            def read(p, output):
                with open(output, "rb", buffering=0) as f:
                    got = b""
                    while len(got) < count:
                        got += f.read(count - len(got))
                    return got
            return read

        def fifo(output):
            os.mkfifo(output, 0o644)
            return "fifo", "0o644"

        def unix_socket(output):
            listener = socket.socket(socket.AF_UNIX)
            self.addCleanup(listener.close)
            listener.bind(output)
            os.chmod(output, 0o755)
            return "socket", "0o755"

        def device_without_driver(output):
            major = unused_character_major()
            if os.geteuid() != 0 or major is None:
                self.skipTest("needs root and a free device number to make a device node")
            os.mknod(output, stat.S_IFCHR | 0o600, os.makedev(major, 0))
            return "device", "0o600"

        def null_device(output):
            os.symlink("/dev/null", output)
            return ("link", "/dev/null"), "0o777"

        rows = [  # label, image, makes the output, reader, prefix, status, bytes the reader got
            ("a FIFO read a second later", "s.img", fifo, after_a_second, (), 0, "s.img"),
            ("the largest image, read a second later", "x.img", fifo, after_a_second, (), 0,
             "x.img"),
            ("a reader that leaves after 100 bytes", "x.img", fifo, leaving_after(100), (),
             -signal.SIGPIPE, 100),
            ("the same with SIGPIPE ignored", "x.img", fifo, leaving_after(100),
             ("env", "--ignore-signal=PIPE"), 101, 100),
            ("/dev/null", "x.img", null_device, None, (), 0, None),
            ("a Unix socket", "x.img", unix_socket, None, (), 6, None),
            ("a device without its driver", "x.img", device_without_driver, None, (), 6, None),
        ]
        answers = self.path("answers")
        write_file(answers, SAVE)
        self.before = directory_state(self.dir)
        for label, image, make, reader, prefix, status, received in rows:
            with self.subTest(label):
                output = self.path(image + ".new")
                for name in os.listdir(self.dir):
                    if name.endswith(".new"):
                        os.remove(self.path(name))
                content, mode = make(output)
                with open(answers, "rb") as stdin:
                    p = spawn([image], prefix=list(prefix), stdin=stdin, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, cwd=self.dir)
                try:
                    got = reader(p, output) if reader else None
                    out, err = p.communicate(timeout=30)
                finally:
                    if p.poll() is None:
                        p.kill()
                        p.communicate()
                self.assertEqual((status, b""), (p.returncode, err))
                if isinstance(received, str):
                    self.assertEqual(self.images[received], got)
                elif received is not None:
                    self.assertEqual(self.images[image][:received], got)
                if status == 0:
                    self.assertEqual(self.leads[image] + b"\n", out)
                elif status > 0:
                    self.assertReport(out, status, self.leads[image])
                expected = dict(self.before)
                expected[image + ".new"] = (content, mode, os.geteuid(), os.getegid(), 1)
                self.assertEqual(expected, directory_state(self.dir))

    def test_ctrl_c_ends_the_wait_for_a_reader(self):
        """README: "Ctrl-C ends any of these waits.\""""
        if EMULATED:
            self.skipTest("the terminal's signal would meet the emulator")
        os.mkfifo(self.path("x.img.new"), 0o644)
        before = directory_state(self.dir)
        p, screen = start_on_terminal(["x.img"], self.dir, typed=True)
        try:
            screen.wait_for(PROMPT, 10)
            os.write(screen.master, b"s\n")
            self.assertTrue(screen.read_until(lambda d: d.endswith(b"Saving to x.img.new"), 10))
            time.sleep(0.3)
            self.assertIsNone(p.poll(), "the save did not wait for a reader")
            os.write(screen.master, b"\x03")
        finally:
            status, err = finish_on_terminal(p, screen, 10)
        self.assertEqual((-signal.SIGINT, b""), (status, err))
        self.assertEqual(before, directory_state(self.dir))
        # Nothing was written: a reader finds no writer and no byte.
        reader = os.open(self.path("x.img.new"), os.O_RDONLY | os.O_NONBLOCK)
        try:
            self.assertEqual(b"", os.read(reader, 100))
        finally:
            os.close(reader)


if __name__ == "__main__":
    unittest.main()
