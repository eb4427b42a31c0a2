"""Owner, group and mode bits of an output that a save replaces or writes in
place, end to end, as an unprivileged user and as root: set-id bits, the
sticky bit, a file another user owns, a set-group-ID directory. Each row
checks the exact status and every file of the directory afterwards (bytes,
mode, owner, link count)."""

import grp
import os
import unittest

from model import PROMPT
from runner import NOBODY, Case, make_image
from snapshot import directory_state

NOBODY_ID = 65534
ROOT = (0, 0)
NOBODY_IDS = (NOBODY_ID, NOBODY_ID)


class OwnerAndBits(Case):

    def setUp(self):
        super().setUp()
        if os.geteuid() != 0:
            self.skipTest("needs root, to give files to other owners and to drop to another user")

    def test_owner_group_and_bits_of_the_output(self):
        """drivetab.1: "An existing output keeps its own permission bits and
        sticky bit, and its owner and group where the system allows; it keeps
        its set-id bits only when it keeps both its owner and its group, as
        cp -p does. Root always can; another user can for a file of their
        own whose group is theirs. In a set-group-ID directory, a replaced
        output keeps its old group where you may set it."
        drivetab.1: "Written in place by a user other than its owner, it loses
        its set-id bits; its owner's save keeps them, except a set-group-ID
        bit on a file whose group the owner is not in, which the system
        clears.\""""
        try:
            users = grp.getgrnam("users").gr_gid
        except KeyError:
            self.skipTest("no group users for a set-group-ID directory")
        plain = (NOBODY_IDS, 0o755)
        setgid_dir = ((0, users), 0o2777)
        rows = [  # label, runs as nobody, directory (owner, mode), output owner, mode,
                  # links, owner and mode afterwards
            *[("own file, mode %o, %d link(s)" % (mode, links), True, plain, NOBODY_IDS, mode,
               links, NOBODY_IDS, mode)
              for links in (1, 2) for mode in (0o4755, 0o2755, 0o6755, 0o1755)],
            *[("root, another user's file, %d link(s)" % links, False, plain, NOBODY_IDS, 0o6755,
               links, NOBODY_IDS, 0o6755) for links in (1, 2)],
            ("root's file, writable by all", True, plain, ROOT, 0o7777, 1, NOBODY_IDS, 0o1777),
            ("the same in place", True, plain, ROOT, 0o7777, 2, ROOT, 0o1777),
            ("set-group-ID directory", True, setgid_dir, NOBODY_IDS, 0o644, 1, NOBODY_IDS, 0o644),
            ("set-group-ID directory, set-user-ID file", True, setgid_dir, NOBODY_IDS, 0o4755, 1,
             NOBODY_IDS, 0o4755),
            ("set-group-ID directory, a group the user is not in", True, setgid_dir,
             (NOBODY_ID, 0), 0o2775, 1, (NOBODY_ID, users), 0o775),
            ("own file in place, set-group-ID, a group the owner is not in", True, plain,
             (NOBODY_ID, 0), 0o2755, 2, (NOBODY_ID, 0), 0o755),
        ]
        for n, (label, unprivileged, (dir_owner, dir_mode), owner, mode, links, owner_after,
                mode_after) in enumerate(rows):
            with self.subTest(label):
                d = self.path("row%d" % n)
                os.mkdir(d)
                os.chown(d, *dir_owner)
                os.chmod(d, dir_mode)
                image = os.path.join(d, "x.img")
                raw = make_image(image)
                os.chown(image, *NOBODY_IDS)
                os.chmod(image, 0o644)
                output = os.path.join(d, "x.img.new")
                with open(output, "wb") as f:
                    f.write(b"old")
                os.chown(output, *owner)
                os.chmod(output, mode)
                if links == 2:
                    os.link(output, os.path.join(d, "other"))
                prefix = NOBODY if unprivileged else ()
                before = directory_state(d)
                quit = self.run_ok(["x.img"], b"Q\n", cwd=d, prefix=prefix)
                self.assertEqual(1, quit.status)
                self.assertTrue(quit.stdout.endswith(PROMPT))
                r = self.run_ok(["x.img"], b"S\n", cwd=d, prefix=prefix)
                self.assertEqual((0, quit.stdout + b"Saving to x.img.new\n"), (r.status, r.stdout))
                expected = dict(before)
                for name in ("x.img.new", "other")[:links]:
                    expected[name] = (raw, oct(mode_after), *owner_after, links)
                self.assertEqual(expected, directory_state(d))


if __name__ == "__main__":
    unittest.main()
