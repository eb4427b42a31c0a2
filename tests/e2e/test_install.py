"""What `cmake --install` and `cpack -G DEB` deliver: exactly the program, its
manual page and the sample generator, and an installed program that works."""

import os
import shutil
import subprocess
import tempfile
import unittest

import drivetab_e2e as e2e

BUILD = os.environ.get("DRIVETAB_BUILD", os.path.dirname(e2e.DRIVETAB))
PAGE = os.path.join(e2e.ROOT, "drivetab.1")
DELIVERED = ["bin/drivetab", "bin/drivetab-sample-image", "share/man/man1/drivetab.1"]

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
        p = subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], capture_output=True,
                           stdin=subprocess.DEVNULL, timeout=120)
        self.assertEqual(b"", p.stderr)
        self.assertEqual(0, p.returncode)
        return prefix

    def test_installs_exactly_the_program_its_page_and_the_generator(self):
        prefix = self.install()
        self.assertEqual(DELIVERED, files_under(prefix))
        self.assertEqual(e2e.read_file(PAGE), e2e.read_file(os.path.join(prefix, DELIVERED[2])))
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


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if e2e.EMULATED:
            raise unittest.SkipTest("cpack cannot package a program for another host: it labels "
                                    "it with the build machine's architecture and looks for the "
                                    "target's libraries on the build machine")
        for tool in ("cpack", "dpkg-deb"):
            if shutil.which(tool) is None:
                raise unittest.SkipTest("%s is not installed, so no Debian package is built" % tool)
        cls.out = tempfile.mkdtemp(prefix="drivetab-deb-")
        p = subprocess.run(["cpack", "-G", "DEB", "--config",
                            os.path.join(BUILD, "CPackConfig.cmake"), "-B", cls.out],
                           cwd=cls.out, capture_output=True, stdin=subprocess.DEVNULL, timeout=240)
        cls.debs = [name for name in os.listdir(cls.out) if name.endswith(".deb")]
        cls.cpack = p

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.out, ignore_errors=True)

    def setUp(self):
        self.assertEqual(0, self.cpack.returncode, self.cpack.stdout + self.cpack.stderr)
        self.assertEqual(1, len(self.debs), self.debs)
        self.deb = os.path.join(self.out, self.debs[0])

    def dpkg_deb(self, action, *fields):
        return subprocess.run(["dpkg-deb", action, self.deb, *fields], capture_output=True, text=True,
                              check=True, stdin=subprocess.DEVNULL).stdout

    def test_holds_exactly_the_program_its_page_and_the_generator(self):
        files, directories = [], []
        for line in self.dpkg_deb("-c").splitlines():
            mode, path = line.split()[0], line.split()[-1]
            (directories if mode.startswith("d") else files).append(path)
        self.assertEqual(sorted("./usr/" + name for name in DELIVERED), sorted(files))
        # Only the directories that lead to those files.
        leading = {os.path.dirname(path) + "/" for path in files}
        for path in list(leading):
            while path.count("/") > 2:
                path = os.path.dirname(path.rstrip("/")) + "/"
                leading.add(path)
        self.assertEqual(sorted(leading), sorted(d for d in directories if d != "./"))

    def test_control_fields_describe_the_package(self):
        self.assertEqual("drivetab\n", self.dpkg_deb("-f", "Package"))
        self.assertIn("libc6", self.dpkg_deb("-f", "Depends"))
        self.assertRegex(self.dpkg_deb("-f", "Maintainer"), r"^\S.* <\S+@\S+>\n$")
        description = self.dpkg_deb("-f", "Description").splitlines()
        self.assertIn("drive-type table", description[0])
        self.assertGreater(len(description), 3, "a description beyond its summary line")


if __name__ == "__main__":
    unittest.main()
