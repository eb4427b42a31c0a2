"""What `cmake --install` delivers: exactly the program and its manual page,
the sample generator with theirs, and an installed program that works."""

import os
import subprocess
import unittest

import drivetab_e2e as e2e

DELIVERED = ["bin/drivetab", "bin/drivetab-sample-image", "share/man/man1/drivetab-sample-image.1",
             "share/man/man1/drivetab.1"]

# Rename entry 2, change two of its numbers, save.
SESSION = b"2\nTalon HX-42\n830\n0\n415\n0\ns\n"


def files_under(top):
    found = []
    for base, _, names in os.walk(top):
        for name in names:
            found.append(os.path.relpath(os.path.join(base, name), top))
    return sorted(found)


class Install(e2e.Case):
    def install(self):
        prefix = self.path("prefix")
        p = subprocess.run(["cmake", "--install", e2e.BUILD, "--prefix", prefix], capture_output=True,
                           stdin=subprocess.DEVNULL, timeout=120)
        self.assertEqual(b"", p.stderr)
        self.assertEqual(0, p.returncode)
        return prefix

    def test_installs_exactly_the_programs_and_their_pages(self):
        prefix = self.install()
        self.assertEqual(DELIVERED, files_under(prefix))
        for page in DELIVERED[2:]:
            self.assertEqual(e2e.read_file(os.path.join(e2e.ROOT, os.path.basename(page))),
                             e2e.read_file(os.path.join(prefix, page)))
        for program in DELIVERED[:2]:
            self.assertTrue(os.access(os.path.join(prefix, program), os.X_OK), program)

    def test_installed_program_edits_an_image_from_the_installed_generator(self):
        prefix = self.install()
        installed = os.path.join(self.dir, "installed")
        built = os.path.join(self.dir, "built")
        for work in (installed, built):
            os.mkdir(work)
        subprocess.run(e2e.program_command(os.path.join(prefix, "bin", "drivetab-sample-image")),
                       cwd=installed, check=True, stdin=subprocess.DEVNULL)
        original = e2e.read_file(os.path.join(installed, "karvo.7700"))
        e2e.make_image(os.path.join(built, "karvo.7700"))
        self.assertEqual(e2e.read_file(os.path.join(built, "karvo.7700")), original)

        mine = self.run_ok([], SESSION, cwd=installed, program=os.path.join(prefix, "bin", "drivetab"))
        reference = self.run_ok([], SESSION, cwd=built)
        self.assertEqual(0, mine.status)
        self.assertEqual(reference.stdout, mine.stdout)
        self.assertTrue(mine.stdout.endswith(e2e.PROMPT + b"Saving to karvo.7700.new\n"))
        saved = e2e.read_file(os.path.join(installed, "karvo.7700.new"))
        self.assertEqual(e2e.read_file(os.path.join(built, "karvo.7700.new")), saved)
        self.assertNotEqual(original, saved)
        self.assertEqual(original, e2e.read_file(os.path.join(installed, "karvo.7700")))


if __name__ == "__main__":
    unittest.main()
