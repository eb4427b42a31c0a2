"""Signals during a save. SIGINT, SIGTERM, SIGHUP and SIGQUIT arriving at any
request of the save are held back until the output is in place, and then end
the process by their own default action: the output name holds the old file
or the complete new one and no temporary file is left. SIGKILL, which nothing
holds back, leaves nothing of a new file written without a name, and at most
one complete temporary file beside an output it replaces. The signals come
from the fault library at each request in turn, and once as a real Ctrl-C
typed on a terminal during a slowed save. Native host only: under an
emulator the library and the signals would meet the emulator itself."""

import os
import shutil
import signal
import tempfile
import time
import unittest
from dataclasses import dataclass

from model import PROMPT, in_place
from runner import EMULATED, SHIM, Case, make_image, read_file, run, shim_env, shim_log, write_file
from terminal import finish_on_terminal, start_on_terminal

# Renames drive 1 and saves: the saved image differs from the loaded one.
ANSWERS = b"1\nSIGNALLED\n0\n0\n0\n0\nS\n"
# The same edit in one command, which saves the same bytes.
SET_EDIT = ["--set", "1:name=SIGNALLED", "--set", "1:menu=SIGNALLED"]
HELD = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT]
TEMPORARY = ".drivetab*"


@dataclass
class Kind:
    label: str
    image: str
    output: str
    existing: bool = False  # the output exists before the save
    linked: bool = False  # the image has a second hard link, "other"


KINDS = [
    Kind("a new output", "x.img", "x.img.new"),
    Kind("an existing output", "x.img", "x.img.new", existing=True),
    Kind("an output with two hard links", "x.new", "x.new", linked=True),
]


def tmpfs_directory():
    """A directory on a tmpfs (/dev/shm), or None."""
    with open("/proc/self/mounts") as f:
        if not any(line.split()[1:3] == ["/dev/shm", "tmpfs"] for line in f):
            return None
    return "/dev/shm" if os.access("/dev/shm", os.W_OK) else None


class SignalCase(Case):

    def setUp(self):
        super().setUp()
        if EMULATED:
            self.skipTest("runs on the native host only: under qemu-user the fault library "
                          "and the signals would meet the emulator")
        self.assertTrue(os.path.exists(SHIM), "the build did not make " + SHIM)
        self.original = make_image(self.path("original.img"))
        self.log = self.path("shim.log")
        reference = self.path("reference")
        os.mkdir(reference)
        write_file(os.path.join(reference, "x.img"), self.original)
        r = self.run_ok(["x.img"], ANSWERS, cwd=reference)
        self.assertEqual(0, r.status, r.stdout[-200:])
        self.saved = read_file(os.path.join(reference, "x.img.new"))
        self.assertNotEqual(self.original, self.saved)

    def stage(self, kind, work):
        if os.path.exists(work):
            for name in os.listdir(work):
                os.remove(os.path.join(work, name))
        else:
            os.mkdir(work)
        image = os.path.join(work, kind.image)
        write_file(image, self.original)
        os.chmod(image, 0o640)
        if kind.existing:
            write_file(os.path.join(work, kind.output), self.original)
        if kind.linked:
            os.link(image, os.path.join(work, "other"))

    def run_kind(self, kind, work, by_set=False, **settings):
        """A save of the freshly staged kind under the fault library, through
        the dialogue or with --set: (result, log)."""
        self.stage(kind, work)
        if os.path.exists(self.log):
            os.remove(self.log)
        # --set saves over its image only with -i, where the dialogue would.
        args, answers = (([*SET_EDIT, *in_place(kind.image), kind.image], b"") if by_set
                         else ([kind.image], ANSWERS))
        r = run(args, answers, cwd=work, env=shim_env(self.log, **settings), preload=SHIM,
                timeout=30)
        return r, shim_log(self.log)

    def requests(self, kind, work, by_set=False, **settings):
        """(request, outcome) of each request of a clean save; what it shows
        goes to self.shown."""
        r, lines = self.run_kind(kind, work, by_set, **settings)
        self.assertEqual((b"", 0), (r.stderr, r.status))
        self.assertEqual(self.files(kind, "new"), self.listing(work))
        self.shown = r.stdout
        return [(request, outcome) for _, request, outcome, _ in lines]

    def assertHeldOutputLost(self, stdout):
        """Standard output is a pipe: what the process still held back when
        the signal ended it is lost, the end of the "Saving to" line with it.
        drivetab.1: "when standard output is not a terminal, the output still held
        back is lost with the process, so that the line Saving to does not
        appear, or only its start.\""""
        self.assertTrue(self.shown.startswith(stdout))
        self.assertEqual(0, len(stdout) % 256)
        self.assertLess(len(stdout), len(self.shown))

    def files(self, kind, output, temporary=None):
        """The directory's files with the output in the state output ("old",
        "new" or "empty"), and a temporary file holding temporary."""
        files = {}
        if kind.image != kind.output:
            files[kind.image] = self.original
        content = {"old": self.original if kind.existing or kind.linked else None,
                   "new": self.saved, "empty": b""}[output]
        if content is not None:
            files[kind.output] = content
            if kind.linked:
                files["other"] = content
        if temporary is not None:
            files[TEMPORARY] = temporary
        return files

    def listing(self, work):
        """name -> bytes of work's files, a temporary file named TEMPORARY."""
        files = {}
        for name in os.listdir(work):
            key = name
            if name.startswith(".drivetab"):
                self.assertEqual(15, len(name), name)
                self.assertNotIn(TEMPORARY, files, "two temporary files")
                key = TEMPORARY
            files[key] = read_file(os.path.join(work, name))
        return files

    def after_kill(self, kind, done):
        """The files that SIGKILL leaves once the requests done have been
        made: a file without a name goes with the process; a named one stays."""
        output, temporary = "old", None
        for request, outcome in done:
            if outcome != "ok":
                continue
            if kind.linked:
                output = {"ftruncate": "empty", "writev": "new"}.get(request, output)
            elif request == "open-exclusive":
                temporary = b""
            elif request == "writev" and temporary is not None:
                temporary = self.saved
            elif request == "linkat":
                if kind.existing:
                    temporary = self.saved
                else:
                    output = "new"
            elif request in ("rename", "renameat2"):
                output, temporary = "new", None
        return self.files(kind, output, temporary)

    def sweep(self, work, signals, by_set=False, **settings):
        """Each signal at each request of the save of each kind, in work,
        through the dialogue or with --set, with the fault library's further
        settings."""
        for kind in KINDS:
            requests = self.requests(kind, work, by_set, **settings)
            held_from = [r for r, _ in requests].index("sigprocmask") + 1
            for n, (request, _) in enumerate(requests, 1):
                for sig in signals:
                    with self.subTest(kind=kind.label, request=n, name=request,
                                      signal=signal.Signals(sig).name):
                        r, lines = self.run_kind(kind, work, by_set, at=n, signal=int(sig),
                                                 **settings)
                        self.assertIn((n, request, "signal", sig), lines)
                        self.assertEqual((b"", -sig), (r.stderr, r.status))
                        if by_set:
                            # Its one line comes only after the save.
                            self.assertEqual(b"", r.stdout)
                        else:
                            self.assertHeldOutputLost(r.stdout)
                        if sig == signal.SIGKILL:
                            expected = self.after_kill(kind, requests[:n - 1])
                        else:
                            expected = self.files(kind, "new" if n > held_from else "old")
                        self.assertEqual(expected, self.listing(work))


class SignalsAtEachRequest(SignalCase):

    def test_held_signals_and_sigkill_at_each_request(self):
        self.sweep(self.path("work"), HELD + [signal.SIGKILL])

    def test_held_signals_and_sigkill_at_each_request_of_a_save_with_set(self):
        self.sweep(self.path("work"), HELD + [signal.SIGKILL], by_set=True)

    def test_sigkill_at_each_request_on_tmpfs(self):
        base = tmpfs_directory()
        if base is None:
            self.skipTest("no writable tmpfs at /dev/shm")
        work = tempfile.mkdtemp(prefix="drivetab-e2e-", dir=base)
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        self.sweep(work, [signal.SIGKILL])

    def test_sigkill_at_each_request_without_files_without_a_name(self):
        # Where the file system offers none, the named temporary file that a
        # kill leaves may be incomplete; the output is still old or new.
        self.sweep(self.path("work"), [signal.SIGKILL], no_unnamed=1)


class CtrlCOnATerminal(SignalCase):

    def test_ctrl_c_during_a_slowed_save_ends_the_run_after_it(self):
        """drivetab.1: "On a terminal the line Saving to then stands without its
        line end\""""
        kind = KINDS[0]
        work = self.path("work")
        writing = [r for r, _ in self.requests(kind, work)].index("writev") + 1
        self.stage(kind, work)
        os.remove(self.log)
        p, screen = start_on_terminal([kind.image], work, typed=True,
                                      env=shim_env(self.log, at=writing, delay_ms=700),
                                      preload=SHIM)
        try:
            screen.wait_for(PROMPT, 10)
            os.write(screen.master, ANSWERS)
            deadline = time.monotonic() + 10
            while not any(outcome == "delayed" for _, _, outcome, _ in shim_log(self.log)):
                self.assertLess(time.monotonic(), deadline, "the save never reached its write")
                time.sleep(0.01)
            os.write(screen.master, b"\x03")
        finally:
            status, err = finish_on_terminal(p, screen, 10)
        self.assertEqual((b"", -signal.SIGINT), (err, status))
        # The save was complete when the signal ended the run, before its line end.
        self.assertIn(b"Saving to x.img.new", screen.data)
        self.assertNotIn(b"Saving to x.img.new\r\n", screen.data)
        self.assertEqual(self.files(kind, "new"), self.listing(work))


if __name__ == "__main__":
    unittest.main()
