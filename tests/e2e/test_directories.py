"""The directory that a save writes into, end to end: one that is append-only
or immutable, where a temporary name could never be removed again; one that
the user may not read, which cannot be flushed; and the removal of a
temporary name that a signal interrupts. Each case checks the exact status
and every file of the directory afterwards (bytes, mode, owner, link count);
no .drivetab file may stay."""

import errno
import os
import subprocess
import unittest

from model import PROMPT
from runner import NOBODY, SHIM, Case, make_image, shim_env, shim_log
from snapshot import directory_state

SAVE = b"S\n"


class DirectoryCase(Case):

    def stage(self, name, existing):
        """A directory name holding the image x.img and, when existing, an
        old output x.img.new; returns its path."""
        d = self.path(name)
        os.mkdir(d)
        os.chmod(d, 0o755)
        make_image(os.path.join(d, "x.img"))
        if existing:
            with open(os.path.join(d, "x.img.new"), "wb") as f:
                f.write(b"old")
        return d

    def lead(self, d, prefix=()):
        r = self.run_ok(["x.img"], b"Q\n", cwd=d, prefix=prefix)
        self.assertEqual(1, r.status)
        self.assertTrue(r.stdout.endswith(PROMPT))
        return r.stdout + b"Saving to x.img.new"

    def save(self, d, prefix=(), shim=None):
        """A save in d, under the fault library with the settings shim unless
        that is None: (result, the library's log)."""
        if shim is None:
            return self.run_ok(["x.img"], SAVE, cwd=d, prefix=prefix), []
        log = d + ".log"
        if os.path.exists(log):
            os.remove(log)
        r = self.run_ok(["x.img"], SAVE, cwd=d, prefix=prefix, env=shim_env(log, **shim),
                        preload=SHIM)
        return r, shim_log(log)

    def request_number(self, existing, name, **shim):
        """The number of the first request called name in a clean save."""
        d = self.stage("count-%s-%d" % (name, len(os.listdir(self.dir))), existing)
        r, lines = self.save(d, shim=shim)
        self.assertEqual(0, r.status, r.stdout[-200:])
        return next(n for n, request, _, _ in lines if request == name)


class FixedDirectories(DirectoryCase):

    def set_attribute(self, d, flag):
        """chattr flag on d, cleared again when the test ends."""
        if os.geteuid() != 0:
            self.skipTest("needs root (CAP_LINUX_IMMUTABLE) to set a directory's attributes")
        self.addCleanup(subprocess.run, ["chattr", "-" + flag, d], capture_output=True)
        p = subprocess.run(["chattr", "+" + flag, d], capture_output=True)
        if p.returncode != 0:
            self.skipTest("the file system of %s does not take chattr +%s: %r"
                          % (d, flag, p.stderr))

    def test_append_only_and_immutable_directories(self):
        """drivetab.1: "A directory that is append-only or immutable (chattr
        +a, chattr +i) is refused with status 1 before a temporary name is
        made in it, since that name could be neither renamed over the output
        nor removed again. A new output linked in straight under its name
        still saves in an append-only directory."
        drivetab.1: "1 Without a report: you chose Q, or standard input ended
        at the menu; nothing was saved. With a report: the system does not
        permit the operation (EPERM)\""""
        created_link = self.request_number(False, "linkat")
        # Another program makes a file under the new name just before the link.
        taken = {"meanwhile_at": created_link, "meanwhile": "create x.img.new"}
        rows = [  # label, attribute, an old output exists, fault library settings, status
            ("append-only, an existing output", "a", True, {}, 1),
            ("append-only, an existing output, no file without a name", "a", True,
             {"no_unnamed": 1}, 1),
            ("append-only, a new output", "a", False, {}, 0),
            ("append-only, a new output, no file without a name", "a", False,
             {"no_unnamed": 1}, 1),
            ("append-only, a new output whose name another program takes meanwhile", "a", False,
             taken, 1),
            ("immutable, an existing output", "i", True, {}, 1),
            ("immutable, a new output", "i", False, {}, 1),
        ]
        for n, (label, flag, existing, shim, status) in enumerate(rows):
            with self.subTest(label):
                d = self.stage("row%d" % n, existing)
                lead = self.lead(d)
                before = directory_state(d)
                self.set_attribute(d, flag)
                r, lines = self.save(d, shim=shim or None)
                after = directory_state(d)
                subprocess.run(["chattr", "-" + flag, d], capture_output=True)
                if "meanwhile" in shim:
                    self.assertIn((created_link, "linkat", "meanwhile", 0), lines)
                    self.assertEqual(b"meanwhile", after.pop("x.img.new")[0])
                if status == 0:
                    self.assertEqual((0, lead + b"\n"), (r.status, r.stdout))
                    self.assertEqual(before["x.img"], after["x.img"])
                    self.assertEqual(["x.img", "x.img.new"], sorted(after))
                    self.assertEqual(before["x.img"][0], after["x.img.new"][0])
                else:
                    self.assertFailed(r, status, lead)
                    self.assertEqual(before, after)


class FlushOfTheDirectory(DirectoryCase):

    def test_a_directory_the_user_may_not_read_is_not_flushed(self):
        """The output is in place all the same, and the status is 0.
        drivetab.1: "The directory is then flushed to the disk where the system
        allows. A failure of that flush is not reported, because the output
        is already in place, and a directory that you may not read (mode
        300, say) is not flushed at all.\""""
        if os.geteuid() != 0:
            self.skipTest("needs root to drop to an unprivileged user for the run")
        for existing in (False, True):
            with self.subTest(existing=existing):
                d = self.stage("row%d" % existing, existing)
                for name in os.listdir(d) + [""]:
                    os.chown(os.path.join(d, name), 65534, 65534)
                lead = self.lead(d, NOBODY)
                before = directory_state(d)
                os.chmod(d, 0o300)
                r, _ = self.save(d, NOBODY)
                os.chmod(d, 0o755)
                self.assertEqual((0, lead + b"\n"), (r.status, r.stdout))
                after = directory_state(d)
                self.assertEqual(["x.img", "x.img.new"], sorted(after))
                self.assertEqual(before["x.img"], after["x.img"])
                self.assertEqual(before["x.img"][0], after["x.img.new"][0])
                self.assertEqual((65534, 65534, 1), after["x.img.new"][2:])


class RemovalOfATemporaryName(DirectoryCase):

    def test_an_interrupted_removal_is_made_again(self):
        """The rename over the old output fails (EIO), and the removal of the
        temporary name that follows is interrupted by a signal (EINTR): it is
        made again, and no temporary name stays.
        drivetab.1: "If anything fails on the way, the new file is removed: the
        output file is byte for byte as before, or still absent, and no stray
        file is left.\""""
        for unnamed in (True, False):
            with self.subTest(unnamed=unnamed):
                shim = {} if unnamed else {"no_unnamed": 1}
                rename = self.request_number(True, "rename", **shim)
                d = self.stage("row%d" % unnamed, True)
                lead = self.lead(d)
                before = directory_state(d)
                r, lines = self.save(d, shim=dict(shim, at=rename, errno=errno.EIO))
                self.assertFailed(r, 101, lead)
                unlink = next(n for n, request, _, _ in lines if request == "unlink")
                r, lines = self.save(d, shim=dict(shim, at="%d,%d" % (rename, unlink),
                                                  errno="%d,%d" % (errno.EIO, errno.EINTR)))
                self.assertFailed(r, 101, lead)
                self.assertEqual([(unlink, "unlink", "failed", errno.EINTR),
                                  (unlink + 1, "unlink", "ok", 0)],
                                 [line for line in lines if line[1] == "unlink"])
                self.assertEqual(before, directory_state(d))


if __name__ == "__main__":
    unittest.main()
