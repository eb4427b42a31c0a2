"""What `cmake --install` delivers: exactly the program and its manual page,
the sample generator with theirs, and the bash completion; an installed
program that works; bash-completion finding the completion; and the
README's removal of it takes away every file installed. The installs
come from a build of this test's own, made like the tested one, so that the
tested build's list of installed files (install_manifest.txt) stays the
user's."""

import os
import shutil
import subprocess
import tempfile
import unittest

from model import PROMPT
from runner import BUILD, ROOT, SANITIZED, Case, make_image, program_command, read_file
from test_readme_in_order import section_commands

PROGRAMS = ["bin/drivetab", "bin/drivetab-sample-image"]
PAGES = ["share/man/man1/drivetab-sample-image.1", "share/man/man1/drivetab.1"]
COMPLETION = "share/bash-completion/completions/drivetab"
DELIVERED = sorted(PROGRAMS + PAGES + [COMPLETION])
# bash-completion's loader, as Debian installs it.
BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"

# Rename entry 2, change two of its numbers, save.
SESSION = b"2\nTalon HX-42\n830\n0\n415\n0\ns\n"

# The cache entries that make a build of the same kind as the tested one: the
# target (through a toolchain file), the compiler, the build type and flags,
# and the sanitizers.
SAME_KIND = ("CMAKE_TOOLCHAIN_FILE", "CMAKE_CXX_COMPILER", "CMAKE_BUILD_TYPE", "CMAKE_CXX_FLAGS",
             "DRIVETAB_SANITIZE")


def files_under(top):
    found = []
    for base, _, names in os.walk(top):
        for name in names:
            found.append(os.path.relpath(os.path.join(base, name), top))
    return sorted(found)


def cache_entries(build):
    """The entries of a build directory's CMakeCache.txt, name -> value."""
    entries = {}
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        for line in f:
            line = line.rstrip("\n")
            if "=" in line and not line.startswith(("#", "//")):
                key, value = line.split("=", 1)
                entries[key.split(":")[0]] = value
    return entries


def readme_install_commands():
    """The README's install command and its removal, in that order."""
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        return section_commands(f.read(), "Installing")


# What cmake --install delivers is the same for every host and build type, and
# the build of this test's own would double the build of the one tested.
@unittest.skipIf(os.environ.get("DRIVETAB_REFERENCE"),
                 "the reference build, which this build is compared with, runs this test")
@unittest.skipIf(SANITIZED, "the plain build runs this test")
class Install(Case):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="drivetab-install-",
                                       dir=os.environ.get("DRIVETAB_TEST_TMP", "/tmp"))
        cls.build = os.path.join(cls.scratch, "build")
        cache = cache_entries(BUILD)
        same = ["-D%s=%s" % (name, cache[name]) for name in SAME_KIND if cache.get(name)]
        for command in (["cmake", "-S", ROOT, "-B", cls.build, "-DDRIVETAB_TESTS=OFF", *same],
                        ["cmake", "--build", cls.build, "-j4", "--target", "drivetab",
                         "drivetab-sample-image"]):
            p = subprocess.run(command, capture_output=True, stdin=subprocess.DEVNULL, timeout=280)
            if p.returncode != 0:
                shutil.rmtree(cls.scratch, ignore_errors=True)
                raise AssertionError("%s failed:\n%s%s" % (command, p.stdout.decode(),
                                                            p.stderr.decode()))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def readme_command(self, command):
        """Runs a command of the README's Installing section as a user would,
        from a directory whose build/ is this test's build, with HOME in the
        test's directory; gives HOME."""
        home = self.path("home")
        os.makedirs(home, exist_ok=True)
        work = self.path("work")
        if not os.path.isdir(work):
            os.mkdir(work)
            os.symlink(self.build, os.path.join(work, "build"))
        p = subprocess.run(["bash", "-c", command], cwd=work, capture_output=True,
                           env=dict(os.environ, HOME=home), stdin=subprocess.DEVNULL, timeout=120)
        self.assertEqual(b"", p.stderr)
        self.assertEqual(0, p.returncode)
        return home

    def install(self):
        install, _ = readme_install_commands()
        return os.path.join(self.readme_command(install), ".local")

    def test_installs_exactly_the_programs_and_their_pages_and_removes_them(self):
        manifest = os.path.join(BUILD, "install_manifest.txt")
        before = read_file(manifest) if os.path.exists(manifest) else None
        prefix = self.install()
        self.assertEqual(DELIVERED, files_under(prefix))
        for page in PAGES:
            self.assertEqual(read_file(os.path.join(ROOT, os.path.basename(page))),
                             read_file(os.path.join(prefix, page)))
        for program in PROGRAMS:
            self.assertTrue(os.access(os.path.join(prefix, program), os.X_OK), program)
        completion = os.path.join(prefix, COMPLETION)
        self.assertEqual(read_file(os.path.join(ROOT, "bash-completion", "drivetab")),
                         read_file(completion))
        self.assertEqual(0o644, os.stat(completion).st_mode & 0o7777)
        _, remove = readme_install_commands()
        self.readme_command(remove)
        self.assertEqual([], files_under(self.path("home")))
        self.assertEqual(before, read_file(manifest) if os.path.exists(manifest) else None)

    def test_man_finds_the_installed_pages_through_path(self):
        """README: "`man drivetab` then finds the page in `~/.local/share/man`
        too, as `man` looks for the pages in `share/man` beside each `bin`
        directory on `PATH`.\""""
        prefix = self.install()
        environment = {name: value for name, value in os.environ.items()
                       if name not in ("MANPATH", "MANOPT")}
        environment.update(HOME=self.path("home"),
                           PATH=os.path.join(prefix, "bin") + os.pathsep + "/usr/bin:/bin")
        for page in ("drivetab", "drivetab-sample-image"):
            p = subprocess.run(["man", "-w", page], capture_output=True, text=True,
                               env=environment, stdin=subprocess.DEVNULL)
            self.assertEqual(0, p.returncode, p.stderr)
            self.assertEqual(os.path.join(prefix, "share", "man", "man1", page + ".1"),
                             p.stdout.strip())

    def test_bash_completion_loads_the_installed_completion(self):
        """README: bash-completion finds the completion in ~/.local, and under
        any prefix whose share/ is on XDG_DATA_DIRS."""
        if not os.path.exists(BASH_COMPLETION):
            self.skipTest("bash-completion is not installed")
        prefix = self.install()
        load = 'source "$1" && __load_completion drivetab && complete -p drivetab'
        other = os.path.join(self.dir, "other")
        os.symlink(prefix, other)
        for name, extra in (("~/.local", {}),
                            ("another prefix", {"XDG_DATA_DIRS": os.path.join(other, "share")})):
            with self.subTest(prefix=name):
                home = self.path("home") if not extra else self.path("elsewhere")
                os.makedirs(home, exist_ok=True)
                p = subprocess.run(["bash", "-c", load, "bash", BASH_COMPLETION],
                                   capture_output=True, text=True, stdin=subprocess.DEVNULL,
                                   env={"HOME": home, "PATH": "/usr/bin:/bin", **extra})
                self.assertEqual("complete -F _drivetab drivetab\n", p.stdout, p.stderr)

    def test_installed_program_edits_an_image_from_the_installed_generator(self):
        prefix = self.install()
        installed = os.path.join(self.dir, "installed")
        built = os.path.join(self.dir, "built")
        for work in (installed, built):
            os.mkdir(work)
        subprocess.run(program_command(os.path.join(prefix, "bin", "drivetab-sample-image")),
                       cwd=installed, check=True, stdin=subprocess.DEVNULL)
        original = read_file(os.path.join(installed, "karvo.7700"))
        make_image(os.path.join(built, "karvo.7700"))
        self.assertEqual(read_file(os.path.join(built, "karvo.7700")), original)

        mine = self.run_ok([], SESSION, cwd=installed, program=os.path.join(prefix, "bin", "drivetab"))
        reference = self.run_ok([], SESSION, cwd=built)
        self.assertEqual(0, mine.status)
        self.assertEqual(reference.stdout, mine.stdout)
        self.assertTrue(mine.stdout.endswith(PROMPT + b"Saving to karvo.7700.new\n"))
        saved = read_file(os.path.join(installed, "karvo.7700.new"))
        self.assertEqual(read_file(os.path.join(built, "karvo.7700.new")), saved)
        self.assertNotEqual(original, saved)
        self.assertEqual(original, read_file(os.path.join(installed, "karvo.7700")))


if __name__ == "__main__":
    unittest.main()
