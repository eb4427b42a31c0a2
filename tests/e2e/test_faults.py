"""Failing systems: the program run as a user would with a console that
fails, a file system that is full or read-only, a directory it may not write,
too little memory, and a failure injected into each system request of a save
in turn. Each case checks the exact output and status, and that the image on
disk is never left worse than it was and no stray file is left."""

import errno
import os
import resource
import shutil
import signal
import subprocess
import unittest
from dataclasses import dataclass, field

from model import PROMPT, in_place, output_name, sample_options
from runner import (EMULATED, NOBODY, SANITIZED, SHIM, Case, Result, launcher, make_image,
                    program_command, read_file, run, shim_env, shim_log, write_file)
from snapshot import directory_files

# Renames drive 1, changes its cylinders and saves: the saved file differs
# from the loaded one, so "old file kept" and "new file in place" differ.
ANSWERS = b"1\nFAULTY\n1234\n0\n0\n0\nS\n"
# The same edit in one command: the save gives the same bytes.
SET_EDIT = ["--set", "1:name=FAULTY", "--set", "1:menu=FAULTY", "--set", "1:cyl=1234"]
# The two ways to a save: the dialogue, and the one command.
THROUGH = ("the dialogue", "--set")
NOBODY_ID = 65534
PAGE = 4096


def describe(found, expected):
    """What differs between two directory entries, in a few words."""
    if isinstance(found, bytes) and isinstance(expected, bytes):
        same = next((i for i, (a, b) in enumerate(zip(found, expected)) if a != b),
                    min(len(found), len(expected)))
        return "%d bytes, not %d; the same up to byte %d" % (len(found), len(expected), same)
    return "%r, not %r" % (found[:60], expected[:60])


class FaultCase(Case):
    """A scratch directory work/ for the image under test, the generator's
    default image as the original, and clean reference runs to compare with."""

    def setUp(self):
        super().setUp()
        self.original = make_image(self.path("original.img"))
        self.work = self.path("work")
        self.references = {}

    def stage(self, name, owner=None, mode=0o644):
        """A fresh work/ holding only the original image under name."""
        shutil.rmtree(self.work, ignore_errors=True)
        os.mkdir(self.work)
        os.chmod(self.work, 0o755)
        path = os.path.join(self.work, name)
        write_file(path, self.original)
        # A change of owner clears set-id bits: the bits come last.
        if owner is not None:
            os.chown(path, owner, owner)
        os.chmod(path, mode)
        return path

    def reference(self, name):
        """(stdout, saved bytes) of a clean save of the image loaded as name."""
        if name not in self.references:
            directory = self.path("reference-" + name)
            os.mkdir(directory)
            write_file(os.path.join(directory, name), self.original)
            r = self.run_ok([name], ANSWERS, cwd=directory)
            self.assertEqual(0, r.status, r.stdout[-300:])
            self.assertTrue(r.stdout.endswith(b"Saving to " + output_name(name).encode() + b"\n"))
            saved = read_file(os.path.join(directory, output_name(name)))
            self.assertNotEqual(self.original, saved)
            self.references[name] = (r.stdout, saved)
        return self.references[name]

    def save_lead(self, name):
        """Everything a clean save shows up to "Saving to " and the output name."""
        return self.reference(name)[0][:-1]

    def menu_lead(self):
        """Everything the program shows up to the first menu prompt."""
        directory = self.path("menu")
        os.makedirs(directory, exist_ok=True)
        write_file(os.path.join(directory, "karvo.7700"), self.original)
        r = self.run_ok(["karvo.7700"], b"", cwd=directory)
        self.assertEqual(1, r.status)
        self.assertTrue(r.stdout.endswith(PROMPT + b"\n"), r.stdout[-100:])
        return r.stdout[:-1]

    def assertFailure(self, result, code, lead):
        self.assertEqual(b"", result.stderr, "the program wrote to standard error")
        self.assertReport(result.stdout, code, lead)
        self.assertEqual(code, result.status)

    def assertDirectory(self, path, expected):
        """path holds exactly the entries of expected. A difference is told
        by name and size: a diff of whole images would take minutes."""
        files = directory_files(path)
        self.assertEqual(sorted(expected), sorted(files))
        for name, content in expected.items():
            if files[name] != content:
                self.fail("%s differs: %s" % (name, describe(files[name], content)))


class ConsoleFaults(FaultCase):

    def run_with(self, stdout):
        """Runs a save of the staged image with the answers in a file and the
        given stdout; returns (status, stderr, bytes of stdin the program took)."""
        self.stage("karvo.7700")
        answers = self.path("answers")
        write_file(answers, ANSWERS)
        with open(answers, "rb") as stdin:
            p = subprocess.run([*program_command(), "karvo.7700"], stdin=stdin, stdout=stdout,
                               stderr=subprocess.PIPE, cwd=self.work, timeout=60)
            taken = os.lseek(stdin.fileno(), 0, os.SEEK_CUR)
        return p.returncode, p.stderr, taken

    def test_full_device_as_stdout_ends_at_the_first_write_out(self):
        # The listing fills the buffer before the first prompt: its write-out
        # fails, the report cannot be written either, and no answer is read.
        with open("/dev/full", "wb") as full:
            status, stderr, taken = self.run_with(full)
        self.assertEqual((101, b"", 0), (status, stderr, taken))
        self.assertDirectory(self.work, {"karvo.7700": self.original})

    def test_pipe_closed_before_the_first_write_ends_by_the_signal(self):
        reader, writer = os.pipe()
        os.close(reader)
        try:
            status, stderr, taken = self.run_with(writer)
        finally:
            os.close(writer)
        self.assertEqual((-13, b"", 0), (status, stderr, taken))
        self.assertDirectory(self.work, {"karvo.7700": self.original})

    def test_unreadable_stdin_fails_at_the_menu(self):
        lead = self.menu_lead()
        directory = os.open(self.dir, os.O_RDONLY | os.O_DIRECTORY)
        self.addCleanup(os.close, directory)
        cases = [
            ("a directory", 5, dict(stdin=directory)),
            # The image is opened while descriptor 0 is free: it must not
            # become standard input.
            ("closed", 6, dict(stdin=subprocess.DEVNULL, preexec_fn=lambda: os.close(0))),
        ]
        for what, code, options in cases:
            with self.subTest(stdin=what):
                self.stage("karvo.7700")
                p = subprocess.run([*program_command(), "karvo.7700"], capture_output=True,
                                   cwd=self.work, timeout=60, **options)
                self.assertFailure(Result(p.stdout, p.stderr, p.returncode), code, lead)
                self.assertDirectory(self.work, {"karvo.7700": self.original})


class ConsoleWriteFaults(FaultCase):
    """strace fails one chosen write request of standard output."""

    def traced_save(self, name, when, stdin=ANSWERS):
        """A save of the staged image name, its standard output a pipe, with
        write request number when (counting from 1) failing with ENOSPC."""
        strace = self.strace()
        return run([name], stdin, cwd=self.work,
                   prefix=[strace, "-qq", "-o", "/dev/null", "-e", "trace=write",
                           "-e", "inject=write:error=ENOSPC:when=%d" % when])

    def test_failed_write_of_the_saving_line_leaves_the_output_untouched(self):
        """The write that fails falls inside the output's name: the save
        never starts, so a file with two links, which a save writes in place,
        keeps every byte."""
        self.stage("x.new")
        base = run(["x.new"], b"Q\n", cwd=self.work).stdout
        for length in range(200, 250):
            # An image name of that length holding ".new", in a directory:
            # what the run shows before "Saving to " grows with it.
            name = "d" * (length - 6) + "/x.new"
            start = len(base) + length - len("x.new") + len(b"Saving to ")
            # A write-out happens when a full buffer of 256 bytes takes more.
            inside = [m for m in range(1, start // 256 + 2) if start < 256 * m < start + length]
            if inside:
                break
        self.assertTrue(inside, "no name length puts a write-out inside the name")
        path = os.path.join(self.work, name)
        os.mkdir(os.path.dirname(path))
        os.rename(os.path.join(self.work, "x.new"), path)
        os.link(path, os.path.join(self.work, "other"))
        quit = run([name], b"Q\n", cwd=self.work)
        self.assertEqual(1, quit.status)
        lead = quit.stdout + b"Saving to " + name.encode()
        self.assertEqual(start, len(quit.stdout) + len(b"Saving to "))
        r = self.traced_save(name, inside[0])
        self.assertFailure(r, 101, lead[:256 * (inside[0] - 1)])
        self.assertEqual([os.path.dirname(name), "other"], sorted(os.listdir(self.work)))
        self.assertDirectory(os.path.dirname(path), {"x.new": self.original})
        self.assertEqual(2, os.stat(path).st_nlink)

    def test_last_write_of_standard_output_is_not_checked(self):
        """drivetab.1: "The last write of standard output, made after the image is
        saved, is not checked: the status is 0 even when it fails.\""""
        self.stage("karvo.7700")
        output, saved = self.reference("karvo.7700")
        writes = -(-len(output) // 256)
        r = self.traced_save("karvo.7700", writes)
        self.assertEqual((b"", 0), (r.stderr, r.status))
        self.assertEqual(output[:256 * (writes - 1)], r.stdout)
        self.assertDirectory(self.work, {"karvo.7700": self.original, "karvo.7700.new": saved})


class MemoryFault(FaultCase):

    @unittest.skipIf(SANITIZED, "AddressSanitizer cannot start under a lowered address-space "
                     "limit; this case runs in the plain build")
    @unittest.skipIf(EMULATED, "qemu-user cannot start under a lowered address-space limit")
    def test_no_memory_for_a_huge_trailer(self):
        # A sparse file: the header, "S803" and then zeros up to 1 GiB, all of
        # which the trailer would have to hold.
        path = os.path.join(self.work, "big.img")
        os.mkdir(self.work)
        head = make_image(path, "--data-bytes", "0", "--no-date", "--no-version",
                          "--trailer-bytes", "0")
        self.assertTrue(head.endswith(b"S803") and len(head) == 516, head[-8:])
        size = 1 << 30
        os.truncate(path, size)
        limit = 256 << 20

        def lower_limit():
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

        p = subprocess.run([*program_command(), "big.img"], stdin=subprocess.DEVNULL,
                           capture_output=True, cwd=self.work, timeout=60,
                           preexec_fn=lower_limit)
        self.assertFailure(Result(p.stdout, p.stderr, p.returncode), 203, b"Reading big.img")
        self.assertEqual(["big.img"], os.listdir(self.work))
        self.assertEqual(size, os.path.getsize(path))
        with open(path, "rb") as f:
            self.assertEqual(head, f.read(len(head)))


class LoadRequestFaults(FaultCase):
    """strace fails one chosen request of the load on the image file."""

    def test_a_refused_request_on_the_image(self):
        """drivetab.1: "6 A descriptor is not open (EBADF): standard input,
        or a descriptor of the image or the output file that the system calls
        not open in a request of the load or the save; or the output cannot
        be opened (ENXIO): it is a socket, or a device without its driver.\""""
        strace = self.strace()
        rows = [  # request, error, status
            ("read", "EBADF", 6), ("read", "EIO", 101), ("openat", "EAGAIN", 101),
        ]
        for request, error, code in rows:
            with self.subTest(request=request, error=error):
                path = self.stage("karvo.7700")
                # Only the requests on the image itself count, the first of
                # them fails; the image is named as strace matches it.
                r = run([path], ANSWERS, cwd=self.work,
                        prefix=[strace, "-qq", "-o", "/dev/null", "-P", path, "-e",
                                "trace=" + request, "-e",
                                "inject=%s:error=%s:when=1" % (request, error)])
                self.assertFailure(r, code, b"Reading " + path.encode())
                self.assertDirectory(self.work, {"karvo.7700": self.original})


class FileSizeLimit(FaultCase):

    def test_a_write_past_the_file_size_limit(self):
        """The limit lets the image's first 64 KiB through: the write after
        that part is refused.
        drivetab.1: "27 (EFBIG: a write of the save would pass the file-size
        limit, ulimit -f, where the signal SIGXFSZ that it brings is
        ignored; where it is not, the signal ends the program, see below)"
        drivetab.1: "153 SIGXFSZ) and no report.\""""
        limit = 65536
        self.assertGreater(len(self.reference("karvo.7700")[1]), limit)

        def lower_limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        rows = [("SIGXFSZ ignored", ("env", "--ignore-signal=XFSZ"), 27),
                ("SIGXFSZ as the system has it", (), -signal.SIGXFSZ)]
        for label, prefix, status in rows:
            with self.subTest(label):
                self.stage("karvo.7700")
                r = run(["karvo.7700"], ANSWERS, cwd=self.work, prefix=prefix,
                        preexec_fn=lower_limit)
                if status > 0:
                    self.assertFailure(r, status, self.save_lead("karvo.7700"))
                else:
                    self.assertEqual((b"", status), (r.stderr, r.status))
                self.assertDirectory(self.work, {"karvo.7700": self.original})


# Runs the program on a fresh tmpfs of its own mount namespace, so that no
# mount outlives the test: $1 mount point, $2 image, $3 result directory,
# $4 name, $5 size, $6 "ro" to remount it read-only after the copy, $7 "link"
# to give the image a second hard link "other".
NAMESPACE_SCRIPT = r"""
mount -t tmpfs -o "size=$5,mode=0755" tmpfs "$1" || exit 90
cp "$2" "$1/$4" || exit 91
if [ "$7" = link ]; then ln "$1/$4" "$1/other" || exit 94; fi
if [ "$6" = ro ]; then mount -o remount,ro "$1" || exit 92; fi
cd "$1" || exit 93
"$DRIVETAB" "$4" < "$3/stdin" > "$3/stdout" 2> "$3/stderr"
echo $? > "$3/status"
cp -a . "$3/files"
"""


class FileSystemFaults(FaultCase):

    def setUp(self):
        super().setUp()
        self.mount_point = self.path("mnt")
        os.mkdir(self.mount_point)
        if shutil.which("unshare") is None:
            self.skipTest("unshare is not installed: no private mount namespace")
        probe = subprocess.run(["unshare", "-m", "sh", "-c",
                                'mount -t tmpfs -o size=4k tmpfs "$1"', "sh", self.mount_point],
                               stdin=subprocess.DEVNULL, capture_output=True)
        if probe.returncode != 0:
            self.skipTest("cannot mount a tmpfs in a private mount namespace (needs root or "
                          "CAP_SYS_ADMIN): " + probe.stderr.decode(errors="replace").strip())

    def run_on_tmpfs(self, name, size, mode="", link=""):
        """Returns (result, files left on the tmpfs)."""
        out = self.path("result")
        shutil.rmtree(out, ignore_errors=True)
        os.mkdir(out)
        write_file(os.path.join(out, "stdin"), ANSWERS)
        env = dict(os.environ, DRIVETAB=launcher())
        p = subprocess.run(["unshare", "-m", "sh", "-c", NAMESPACE_SCRIPT, "sh", self.mount_point,
                            self.path("original.img"), out, name, str(size), mode, link],
                           stdin=subprocess.DEVNULL, capture_output=True, env=env, timeout=120)
        self.assertEqual(0, p.returncode, p.stderr)
        result = Result(read_file(os.path.join(out, "stdout")),
                        read_file(os.path.join(out, "stderr")),
                        int(read_file(os.path.join(out, "status"))))
        return result, directory_files(os.path.join(out, "files"))

    def test_full_file_system_keeps_the_old_file(self):
        # Room for the old image and a few pages more, not for a second copy.
        pages = (len(self.original) + PAGE - 1) // PAGE
        size = (pages + 4) * PAGE
        for name in ("karvo.new", "karvo.7700"):  # replaced, or a new .new beside it
            with self.subTest(image=name):
                result, files = self.run_on_tmpfs(name, size)
                self.assertFailure(result, 101, self.save_lead(name))
                self.assertEqual({name: self.original}, files)

    def test_read_only_file_system_loads_and_refuses_the_save(self):
        """Replaced, new beside the image, or written in place (a second hard
        link): the save is refused at once with the file as it was.
        README: "On a read-only file system an image loads, for reading only,
        and the save then fails with status 5.\""""
        rows = [("karvo.new", ""), ("karvo.7700", ""), ("karvo.new", "link")]
        for name, link in rows:
            with self.subTest(image=name, link=link):
                result, files = self.run_on_tmpfs(name, 1 << 20, "ro", link)
                self.assertFailure(result, 5, self.save_lead(name))
                expected = {name: self.original}
                if link:
                    expected["other"] = self.original
                self.assertEqual(expected, files)


class PermissionFaults(FaultCase):

    def test_unwritable_directory_refuses_the_save(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to drop to an unprivileged user for the run")
        # The image is the user's own and writable, the directory is root's
        # (mode 755): loading works, creating anything beside the image does not.
        for name in ("karvo.new", "karvo.7700"):
            with self.subTest(image=name):
                path = self.stage(name, owner=NOBODY_ID)
                r = run([name], ANSWERS, cwd=self.work, prefix=NOBODY)
                self.assertFailure(r, 5, self.save_lead(name))
                self.assertDirectory(self.work, {name: self.original})
                self.assertEqual(NOBODY_ID, os.stat(path).st_uid)


SHORT = "short"  # a write that stores half of its bytes

# The failures injected into each kind of request up to and including the
# one that puts the output in place, with the code the save then reports;
# None: the failure is repeated, tolerated or met by the fallback to a named
# temporary file, and the save completes.
BEFORE_IN_PLACE = {
    "lstat": [(errno.EIO, 101)],
    # The output name leads nowhere (ENOENT), or it did and is looked at again.
    "stat": [(errno.EIO, 101), (errno.ENOENT, None)],
    "readlink": [(errno.EIO, 101)],
    "faccessat": [(errno.EACCES, 5)],
    "sigprocmask": [(errno.EINVAL, None)],
    "open-unnamed": [(errno.EOPNOTSUPP, None), (errno.EACCES, None), (errno.EMFILE, None),
                     (errno.EINTR, None), (errno.EAGAIN, None)],
    "open-exclusive": [(errno.EACCES, 5), (errno.EMFILE, 4), (errno.ENOSPC, 101),
                       (errno.EINTR, None), (errno.EEXIST, None), (errno.EAGAIN, 101)],
    "open": [(errno.EACCES, 5), (errno.EMFILE, 4), (errno.ENOSPC, 101), (errno.EINTR, None),
             (errno.EROFS, 5), (errno.EAGAIN, 101)],
    # A file system without locks saves unlocked.
    "flock": [(errno.ENOLCK, None), (errno.EOPNOTSUPP, None), (errno.EINVAL, None),
              (errno.EINTR, None), (errno.EAGAIN, 101), (errno.EBADF, 6)],
    "ftruncate": [(errno.EIO, 101), (errno.EINTR, None), (errno.EAGAIN, 101), (errno.EBADF, 6)],
    "fchown": [(errno.EPERM, None)],
    "fstat": [(errno.EIO, 101), (errno.EBADF, 6)],
    "fchmod": [(errno.EPERM, 1), (errno.EAGAIN, 101), (errno.EBADF, 6)],
    # A short write goes on with the rest.
    "writev": [(errno.ENOSPC, 101), (errno.EIO, 101), (SHORT, None), (errno.EINTR, None),
               (errno.EAGAIN, None), (errno.EBADF, 6)],
    "fsync": [(errno.EIO, 101), (errno.EINTR, None), (errno.EAGAIN, 101), (errno.EBADF, 6)],
    # A directory that cannot be looked at is not checked.
    "statx": [(errno.EIO, None), (errno.ENOSYS, None), (errno.EINTR, None)],
    "getrandom": [(errno.EAGAIN, None)],
    # A refused link falls back to a named temporary file; a name that seems
    # taken but holds nothing is looked at again.
    "linkat": [(errno.ENOENT, None), (errno.EPERM, None), (errno.EEXIST, None),
               (errno.EINTR, None), (errno.EIO, None), (errno.ENOSPC, None), (errno.EAGAIN, None)],
    "close": [(errno.EIO, None)],
    "rename": [(errno.EIO, 101), (errno.EXDEV, 18), (errno.EINTR, None), (errno.EAGAIN, 101)],
    # A file system that cannot rename without replacing renames as before.
    "renameat2": [(errno.EINVAL, None), (errno.ENOSYS, None), (errno.EEXIST, None),
                  (errno.EINTR, None), (errno.EIO, 101), (errno.EXDEV, 18)],
}
# Once the output is in place the save has happened: flushing the directory
# may fail, and so may letting the signals through again.
AFTER_IN_PLACE = {
    "open": [(errno.EACCES, None)],
    "fsync": [(errno.EIO, None)],
    "close": [(errno.EIO, None)],
    "sigprocmask": [(errno.EINVAL, None)],
}


@dataclass
class SaveKind:
    label: str
    image: str  # the name loaded; the output is output_name(image)
    steps: list  # the requests of a clean save, in order
    no_unnamed: bool = False  # files without a name are refused
    linked: bool = False  # the image has a second hard link, "other"
    link: str = None  # the output name is a symbolic link to this name, which holds no file
    mode: int = 0o640  # the image's permission bits
    # The run is the output's owner without root: the unprivileged user when
    # the tests run as root.
    by_owner: bool = False
    absent: tuple = ()  # the requests of a clean save that find no file (ENOENT)
    faults: dict = field(default_factory=dict)  # in place of those of BEFORE_IN_PLACE


# A replacement of a file owned by another user (mode 640); a new file made
# beside the image; both again where the file system offers no file without
# a name; a new file made through a dangling symbolic link; and a file with
# two links, written in place, also with a set-user-ID bit by its owner.
KINDS = [
    SaveKind("replaced", "karvo.new",
             ["lstat", "faccessat", "sigprocmask", "open-unnamed", "fchown", "fstat", "writev",
              "fchmod", "fsync", "statx", "getrandom", "linkat", "rename", "close", "open",
              "fsync", "close", "sigprocmask"]),
    SaveKind("created", "karvo.7700",
             ["lstat", "sigprocmask", "open-unnamed", "writev", "fsync", "linkat", "close", "open",
              "fsync", "close", "sigprocmask"], absent=(1,)),
    SaveKind("replaced, named temporary file", "karvo.new",
             ["lstat", "faccessat", "sigprocmask", "open-unnamed", "statx", "getrandom",
              "open-exclusive", "fchown", "fstat", "writev", "fchmod", "fsync", "close", "rename",
              "open", "fsync", "close", "sigprocmask"], no_unnamed=True),
    SaveKind("created, named temporary file", "karvo.7700",
             ["lstat", "sigprocmask", "open-unnamed", "statx", "getrandom", "open-exclusive",
              "writev", "fsync", "close", "renameat2", "open", "fsync", "close", "sigprocmask"],
             no_unnamed=True, absent=(1,)),
    # The link is followed hop by hop to the name that holds no file.
    SaveKind("created through a dangling link", "karvo.7700",
             ["lstat", "stat", "lstat", "readlink", "lstat", "sigprocmask", "open-unnamed",
              "writev", "fsync", "linkat", "close", "open", "fsync", "close", "sigprocmask"],
             link="made.img", absent=(2, 5)),
    # The lock comes before the file is looked at again, the signals are held
    # and the file is emptied.
    SaveKind("written in place", "linked.new",
             ["lstat", "open", "flock", "fstat", "stat", "sigprocmask", "ftruncate", "writev",
              "fsync", "close", "sigprocmask"], linked=True),
    # The write clears the set-user-ID bit, which its owner sets again.
    SaveKind("written in place, set-user-ID, by its owner", "owned.new",
             ["lstat", "open", "flock", "fstat", "stat", "sigprocmask", "ftruncate", "writev",
              "fchmod", "fsync", "close", "sigprocmask"], linked=True, mode=0o4755,
             by_owner=True, faults={"fchmod": [(errno.EIO, 101), (errno.EAGAIN, 101)]}),
]


class SaveRequestFaults(FaultCase):
    """A preloaded library counts the save's system requests and fails one of
    them; its log proves that the chosen failure really happened."""

    def setUp(self):
        super().setUp()
        self.assertTrue(os.path.exists(SHIM), "the build did not make " + SHIM)
        self.log = self.path("shim.log")
        # Owned by another user, so that the save also asks to keep the owner.
        self.owner = NOBODY_ID if os.geteuid() == 0 else None
        self.umask = os.umask(0)
        os.umask(self.umask)

    def stage_kind(self, kind):
        """A fresh work/ for a save of kind."""
        replaced = kind.image == output_name(kind.image) and not kind.linked
        path = self.stage(kind.image, owner=self.owner if replaced or kind.by_owner else None,
                          mode=kind.mode)
        if kind.linked:
            os.link(path, os.path.join(self.work, "other"))
        if kind.link is not None:
            os.symlink(kind.link, os.path.join(self.work, output_name(kind.image)))

    def run_with_shim(self, kind, at=None, error=None, through=THROUGH[0], **settings):
        """Runs a save of the freshly staged image, through the dialogue or
        --set, with the fault library's further settings; returns (result,
        log)."""
        self.stage_kind(kind)
        # Made beforehand for a run as the unprivileged user, who may not
        # create it.
        write_file(self.log, b"")
        os.chmod(self.log, 0o666)
        settings["no_unnamed"] = 1 if kind.no_unnamed else None
        if at is not None:
            settings["at"] = at
            settings["short" if error == SHORT else "errno"] = 1 if error == SHORT else error
        prefix = NOBODY if kind.by_owner and os.geteuid() == 0 else ()
        # --set saves over its image only with -i; without it, the image's
        # name with ".new" appended, as the dialogue names a new file.
        args, answers = ([kind.image], ANSWERS) if through == THROUGH[0] else (
            [*SET_EDIT, *in_place(kind.image), kind.image], b"")
        r = run(args, answers, cwd=self.work, env=shim_env(self.log, **settings), preload=SHIM,
                prefix=prefix)
        return r, shim_log(self.log)

    def old_files(self, kind):
        """The files of work/ before the save."""
        if kind.linked:
            return {kind.image: self.original, "other": self.original}
        files = {kind.image: self.original}
        if kind.link is not None:
            files[output_name(kind.image)] = ("link", kind.link)
        return files

    def new_files(self, kind):
        saved = self.reference(kind.image)[1]
        if kind.linked:
            return {kind.image: saved, "other": saved}
        files = {} if kind.image == output_name(kind.image) else {kind.image: self.original}
        if kind.link is not None:
            files[output_name(kind.image)] = ("link", kind.link)
            files[kind.link] = saved
        else:
            files[output_name(kind.image)] = saved
        return files

    def assertSaved(self, kind, result, request, through=THROUGH[0]):
        shown = (self.reference(kind.image)[0] if through == THROUGH[0]
                 else output_name(kind.image).encode() + b"\n")
        self.assertEqual((b"", 0, shown), (result.stderr, result.status, result.stdout))
        self.assertDirectory(self.work, self.new_files(kind))
        status = os.stat(os.path.join(self.work, output_name(kind.image)))
        if kind.image != output_name(kind.image):
            # A new file gets the image's bits, less the umask.
            self.assertEqual(kind.mode & ~self.umask, status.st_mode & 0o7777)
            return
        # Replaced or written in place, the file keeps its bits.
        self.assertEqual(oct(kind.mode), oct(status.st_mode & 0o7777))
        if self.owner is not None and not kind.linked:
            # Refused the owner, the save keeps the group at least.
            uid = os.geteuid() if request == "fchown" else self.owner
            self.assertEqual((uid, self.owner), (status.st_uid, status.st_gid))

    def assertFailedSave(self, kind, result, code, error, through=THROUGH[0]):
        if through == THROUGH[0]:
            self.assertFailure(result, code, self.save_lead(kind.image))
        else:
            # The message names the output and says what the system said.
            message = b"drivetab: %s: %s\n" % (output_name(kind.image).encode(),
                                               os.strerror(error).encode())
            self.assertEqual((b"", message, code), (result.stdout, result.stderr, result.status))
        if not kind.linked:
            self.assertDirectory(self.work, self.old_files(kind))
            return
        # Written in place: the old bytes, or as much of the new as was stored.
        files = directory_files(self.work)
        self.assertEqual(sorted([kind.image, "other"]), sorted(files))
        self.assertEqual(files[kind.image], files["other"])
        kept = files[kind.image]
        saved = self.reference(kind.image)[1]
        self.assertTrue(kept == self.original or saved.startswith(kept), len(kept))

    def count_requests(self, kind, through=THROUGH[0]):
        """The requests of a clean save, in order; checks that the save still
        works with the library in place."""
        r, lines = self.run_with_shim(kind, through=through)
        self.assertSaved(kind, r, None, through)
        requests = [request for _, request, _, _ in lines]
        self.assertEqual(kind.steps, requests)
        for i, (n, request, outcome, error) in enumerate(lines):
            self.assertEqual(i + 1, n)
            # Only the looks for an output file that does not exist yet fail,
            # and the file without a name where there is none.
            if i + 1 in kind.absent:
                expected = ("error", errno.ENOENT)
            elif request == "open-unnamed" and kind.no_unnamed:
                expected = ("error", errno.EOPNOTSUPP)
            else:
                expected = ("ok", 0)
            self.assertEqual(expected, (outcome, error), lines)
        return requests

    def test_each_request_of_the_save_fails_in_turn(self):
        """Written in place, the file holds the old image or a first part of
        the new one.
        drivetab.1: "Such a file can be left cut short if the save fails
        part-way."
        README: "| Free space (`df -h .`), or save somewhere else; the old
        image is as it was, unless it was written in place (a file with more
        than one hard link), which can be left cut short. |"
        drivetab.1: "A write that stores only part of its bytes goes on with the
        rest"
        drivetab.1: "A failure of that flush is not reported, because the output
        is already in place\""""
        # --set saves through the dialogue's own code. Under an emulator, where
        # each run spends most of its time starting, its save is swept for one
        # kind of output; natively for every kind, as the dialogue's. There,
        # too, each request of each kind fails in turn, but the whole list of
        # failures of a request is tried only where that request first comes:
        # elsewhere its first failure stands for the others.
        swept = set()
        for kind, through in ((kind, through) for kind in KINDS for through in THROUGH
                              if through == THROUGH[0] or kind is KINDS[0] or not EMULATED):
            requests = self.count_requests(kind, through)
            # The last link or rename puts the output in place.
            placing = [n for n, r in enumerate(requests, 1)
                       if r in ("linkat", "rename", "renameat2")]
            placed_at = placing[-1] if placing else len(requests)
            for n, request in enumerate(requests, 1):
                before = dict(BEFORE_IN_PLACE, **kind.faults)
                faults = (before if n <= placed_at else AFTER_IN_PLACE).get(request)
                self.assertIsNotNone(faults, "no expected outcome for request %d (%s) of %s"
                                     % (n, request, requests))
                sweep = (through, request, tuple(faults))
                if EMULATED and sweep in swept:
                    faults = faults[:1]
                swept.add(sweep)
                for error, code in faults:
                    label = error if error == SHORT else errno.errorcode[error]
                    with self.subTest(kind=kind.label, through=through, request=n, name=request,
                                      error=label):
                        r, lines = self.run_with_shim(kind, n, error, through)
                        fired = ((n, request, SHORT, 0) if error == SHORT
                                 else (n, request, "failed", error))
                        self.assertGreaterEqual(len(lines), n, "request %d never came" % n)
                        self.assertEqual(fired, lines[n - 1], "the failure never fired")
                        if code is None:
                            self.assertSaved(kind, r, request, through)
                        else:
                            self.assertFailedSave(kind, r, code, error, through)

    def test_another_program_changes_the_output_name_during_the_save(self):
        """The fault library acts as another program would just before a
        chosen request of the save goes ahead: the save looks at the name
        again and saves to what it finds, and leaves nothing behind.
        README: "A change made while the save runs is noticed only where the
        save looks at the name again, and otherwise overwritten too"
        drivetab.1: "A name that was free, and that another program takes before
        the new file is linked or renamed there: a symbolic link is followed,
        a file with several links is written in place, and a single file is
        replaced."
        drivetab.1: "A file to be written in place that another program removes
        or replaces before the save holds it: a name whose every link is gone
        is saved as a new output, which a failure does not leave behind."
        drivetab.1: "an existing file that another program turns into a symbolic
        link, or gives a second link, while the save runs is replaced by a
        plain file.\""""
        kinds = {kind.label: kind for kind in KINDS}
        saved = self.reference("karvo.7700")[1]
        original = self.original
        removed = "unlink linked.new,unlink other"
        linked_in = "create kept,link kept karvo.7700.new"
        gone = {"karvo.7700": original}
        # For a moment at the open, the name leads to another file; the old
        # file is back under it once the save holds the lock.
        swapped = ("rename linked.new held,create linked.new", "flock",
                   "rename linked.new intruder,rename held linked.new")
        rows = [  # label, kind, the request before which the other program acts, what it
                  # does (or that, a later request and what it does before that one), a
                  # later request that fails, status, files afterwards
            ("every link of an in-place output removed before the open", "written in place",
             "open", removed, None, 0, {"linked.new": saved}),
            ("the same while the save waits for the lock", "written in place", "flock",
             removed, None, 0, {"linked.new": saved}),
            ("the same, and the write of the new output fails", "written in place", "open",
             removed, ("writev", errno.EIO), 101, {}),
            ("the output's own link removed, another left", "written in place", "flock",
             "unlink linked.new", None, 0, {"linked.new": saved, "other": original}),
            ("the output replaced by a single file before the open", "written in place", "open",
             "unlink linked.new,create linked.new", None, 0,
             {"linked.new": saved, "other": original}),
            # The file the save holds is still the one it looked at, but no
            # longer the one under the name.
            ("the output replaced by a single file while the save waits for the lock",
             "written in place", "flock", "create new.tmp,rename new.tmp linked.new", None, 0,
             {"linked.new": saved, "other": original}),
            ("another file under the output's name at the open only", "written in place", "open",
             swapped, None, 0, {"linked.new": saved, "other": saved, "intruder": b"meanwhile"}),
            ("a new name made a dangling link before the link", "created", "linkat",
             "symlink made.img karvo.7700.new", None, 0,
             dict(gone, **{"karvo.7700.new": ("link", "made.img"), "made.img": saved})),
            ("a new name made a second link before the link", "created", "linkat", linked_in,
             None, 0, dict(gone, **{"karvo.7700.new": saved, "kept": saved})),
            ("a new name made a single file before the link", "created", "linkat",
             "create karvo.7700.new", None, 0, dict(gone, **{"karvo.7700.new": saved})),
            ("the same, and the look at what took the name fails", "created", "linkat",
             "create karvo.7700.new", ("lstat", errno.EIO), 101,
             dict(gone, **{"karvo.7700.new": b"meanwhile"})),
            ("a new name made a dangling link before the rename", "created, named temporary file",
             "renameat2", "symlink made.img karvo.7700.new", None, 0,
             dict(gone, **{"karvo.7700.new": ("link", "made.img"), "made.img": saved})),
            ("a new name made a second link before the rename", "created, named temporary file",
             "renameat2", linked_in, None, 0, dict(gone, **{"karvo.7700.new": saved,
                                                             "kept": saved})),
            ("a new name made a single file before the rename", "created, named temporary file",
             "renameat2", "create karvo.7700.new", None, 0,
             dict(gone, **{"karvo.7700.new": saved})),
            # Where the save does not look again, the window stays open.
            ("an existing output made a symbolic link before the rename", "replaced", "rename",
             "unlink karvo.new,symlink made.img karvo.new", None, 0, {"karvo.new": saved}),
            ("an existing output given a second link before the rename", "replaced", "rename",
             "link karvo.new kept", None, 0, {"karvo.new": saved, "kept": original}),
        ]
        for label, kind_label, request, steps, later, status, files in rows:
            with self.subTest(label):
                kind = kinds[kind_label]
                at = kind.steps.index(request) + 1
                if isinstance(steps, tuple):
                    steps, then, then_steps = steps
                    then_at = kind.steps.index(then) + 1
                    settings = {"then_at": then_at, "then": then_steps}
                else:
                    then_at, settings = None, {}
                settings.update(meanwhile_at=at, meanwhile=steps)
                if later is not None:
                    # The failing request's number, as a save with the change alone makes it.
                    _, lines = self.run_with_shim(kind, **settings)
                    failing = next(n for n, name, _, _ in lines if n > at and name == later[0])
                    r, lines = self.run_with_shim(kind, failing, later[1], **settings)
                    self.assertIn((failing, later[0], "failed", later[1]), lines)
                else:
                    r, lines = self.run_with_shim(kind, **settings)
                self.assertIn((at, request, "meanwhile", 0), lines)
                if then_at is not None:
                    self.assertIn((then_at, then, "then", 0), lines)
                if status == 0:
                    self.assertEqual((b"", 0, self.reference(kind.image)[0]),
                                     (r.stderr, r.status, r.stdout))
                else:
                    self.assertFailure(r, status, self.save_lead(kind.image))
                self.assertDirectory(self.work, files)
                if "kept" in files:
                    # One file with the output where it took the image in place.
                    kept = os.path.join(self.work, "kept")
                    output = os.path.join(self.work, output_name(kind.image))
                    self.assertEqual(files["kept"] == saved, os.path.samefile(kept, output))

    def test_a_name_that_changes_at_every_look_is_given_up(self):
        """Every link of the new output finds the name taken, and every look
        finds it free again: after ten looks the save ends with 101, and
        nothing is left behind.
        drivetab.1: "A name that changes again at each of ten looks ends the save
        with status 101, nothing saved.\""""
        kind = next(kind for kind in KINDS if kind.label == "created")
        r, lines = self.run_with_shim(kind, every="linkat", errno=errno.EEXIST)
        self.assertFailure(r, 101, self.save_lead(kind.image))
        self.assertEqual(10, sum(1 for line in lines if line[1:] == ("linkat", "failed",
                                                                     errno.EEXIST)))
        self.assertEqual(10, sum(1 for line in lines if line[1] == "writev"))
        self.assertDirectory(self.work, self.old_files(kind))

    def test_a_refused_file_without_a_name_or_link_falls_back_to_a_named_file(self):
        """drivetab.1: "Where the file system offers no files without a name, or
        refuses to give one a name (an input/output error, a full disk), the
        image is written to the temporary file itself."
        drivetab.1: "EAGAIN from any other request (opening, locking, emptying,
        flushing or renaming a file, setting its bits, and others) is 101,
        unless the save has another way left: a file without a name, or its
        link, that is refused sends the save on through a temporary
        file.\""""
        kinds = [kind for kind in KINDS if kind.label in ("replaced", "created")]
        rows = [("linkat", errno.EIO), ("linkat", errno.ENOSPC), ("linkat", errno.EAGAIN),
                ("open-unnamed", errno.EAGAIN)]
        for kind in kinds:
            for request, error in rows:
                with self.subTest(kind=kind.label, request=request,
                                  error=errno.errorcode[error]):
                    at = kind.steps.index(request) + 1
                    r, lines = self.run_with_shim(kind, at, error)
                    self.assertSaved(kind, r, None)
                    self.assertEqual((at, request, "failed", error), lines[at - 1])
                    then = [name for n, name, outcome, _ in lines[at:] if outcome == "ok"]
                    placed = "rename" if kind.image == output_name(kind.image) else "renameat2"
                    self.assertIn(placed, then)
                    self.assertLess(then.index("open-exclusive"), then.index(placed))

    def test_a_removal_that_fails_too_leaves_one_temporary_file(self):
        """The rename over the old output fails (EIO), or the write of a
        named temporary file, and so does the removal of the temporary file.
        drivetab.1: "Only where the system refuses that removal too does one
        temporary file stay: complete where the image went to a file without
        a name first, and as far as it was written where the image went to
        the temporary file itself.\""""
        saved = self.reference("karvo.new")[1]
        rows = [  # kind, the failing request, what the temporary file holds
            ("replaced", "rename", saved),
            ("replaced, named temporary file", "writev", b""),
        ]
        for label, request, left in rows:
            with self.subTest(label):
                kind = next(kind for kind in KINDS if kind.label == label)
                at = kind.steps.index(request) + 1
                _, lines = self.run_with_shim(kind, at, errno.EIO)
                unlink = next(n for n, name, _, _ in lines if name == "unlink")
                r, lines = self.run_with_shim(kind, "%d,%d" % (at, unlink), errno.EIO)
                self.assertIn((unlink, "unlink", "failed", errno.EIO), lines)
                self.assertFailure(r, 101, self.save_lead(kind.image))
                files = directory_files(self.work)
                temporary = [name for name in files if name.startswith(".drivetab")]
                self.assertEqual(1, len(temporary), sorted(files))
                self.assertTrue(files.pop(temporary[0]) == left, "the temporary file")
                self.assertEqual({kind.image: self.original}, files)

    def test_temporary_names_without_entropy(self):
        """The system has no entropy yet (every getrandom is refused), and a
        stale temporary file of an earlier run holds the first name that the
        save tries: the save takes another name and succeeds, and the stale
        file stays as it was."""
        for kind in KINDS[:4]:
            if kind.image != output_name(kind.image) and not kind.no_unnamed:
                continue  # a new output is linked in straight, with no temporary name
            with self.subTest(kind=kind.label):
                r, lines = self.run_with_shim(kind, no_random=1, stale=1)
                self.assertIn(("getrandom", "error", errno.EAGAIN),
                              [line[1:] for line in lines])
                making = [line[1:] for line in lines if line[1] in ("linkat", "open-exclusive")]
                self.assertEqual(("error", errno.EEXIST), making[0][1:], lines)
                self.assertEqual(("ok", 0), making[1][1:], lines)
                self.assertEqual((b"", 0, self.reference(kind.image)[0]),
                                 (r.stderr, r.status, r.stdout))
                files = directory_files(self.work)
                stale = [name for name in files if name.startswith(".drivetab")]
                self.assertEqual(1, len(stale), sorted(files))
                self.assertEqual(b"stale", files.pop(stale[0]))
                self.assertEqual(self.new_files(kind), files)


# The requests of one look at an image (--list, --list --json, --check), in
# order, and the failures injected into each, with the status the run then
# ends with; None: the request is repeated or its failure is of no harm, and
# the image is shown as without it.
LOOK_REQUESTS = [
    # The name, opened as a handle that reads nothing.
    ("open", [(errno.ENOENT, 2), (errno.EACCES, 5), (errno.EMFILE, 4), (errno.EIO, 101),
              (errno.EINTR, None)]),
    ("fstat", [(errno.EIO, 101), (errno.EBADF, 6)]),
    # The file that the handle holds; without /proc, the name again.
    ("open", [(errno.ENOENT, None), (errno.EACCES, 5), (errno.EAGAIN, 101)]),
    ("close", [(errno.EIO, None)]),
    ("fstat", [(errno.EIO, 101), (errno.EBADF, 6)]),
    # The header, then the records.
    ("read", [(errno.EIO, 101), (errno.EBADF, 6), (errno.EINTR, None), (errno.EAGAIN, None),
              (SHORT, None)]),
    ("read", [(errno.EIO, 101), (errno.EBADF, 6), (errno.EINTR, None), (SHORT, None)]),
    ("close", [(errno.EIO, None)]),
]
LOOKS = (["--list"], ["--list", "--json"], ["--check"])


class LookRequestFaults(FaultCase):
    """The fault library counts from the first open of the second of three
    images and fails one request of that image's look: the other two images
    are shown byte for byte as when they are alone, and the run ends with
    the failure's status."""

    def setUp(self):
        super().setUp()
        self.assertTrue(os.path.exists(SHIM), "the build did not make " + SHIM)
        self.log = self.path("shim.log")
        os.mkdir(self.work)
        write_file(os.path.join(self.work, "a"), self.original)
        write_file(os.path.join(self.work, "b"), self.original)
        self.third = make_image(os.path.join(self.work, "c"), *sample_options())

    def look(self, options, names, at=None, error=None):
        """A run of the look with options on names, counted from the open of
        b, with request at failing with error; returns (result, log)."""
        write_file(self.log, b"")
        settings = {"from": "b"}
        if at is not None:
            settings["at"] = at
            settings["short" if error == SHORT else "errno"] = 1 if error == SHORT else error
        r = run([*options, *names], cwd=self.work, env=shim_env(self.log, **settings),
                preload=SHIM)
        return r, shim_log(self.log)

    def test_a_failure_of_each_request_of_the_second_image(self):
        for options in LOOKS:
            alone = {name: self.look(options, [name])[0] for name in "ac"}
            clean, lines = self.look(options, ["b"])
            self.assertEqual((b"", 0), (clean.stderr, clean.status))
            self.assertEqual([request for request, _ in LOOK_REQUESTS],
                             [request for _, request, _, _ in lines])
            tried = set()
            for n, (request, faults) in enumerate(LOOK_REQUESTS, 1):
                # Under an emulator, where each run spends most of its time
                # starting, each request's first failure only, and after the
                # first look only where a request of that name first comes.
                if EMULATED:
                    faults = faults[:1] if options == LOOKS[0] or request not in tried else []
                tried.add(request)
                for error, code in faults:
                    label = error if error == SHORT else errno.errorcode[error]
                    with self.subTest(options=options, request=n, name=request, error=label):
                        image, lines = self.look(options, ["b"], n, error)
                        fired = ((n, request, SHORT, 0) if error == SHORT
                                 else (n, request, "failed", error))
                        self.assertEqual(fired, lines[n - 1], "the failure never fired")
                        if code is None:
                            self.assertEqual(clean, image)
                        else:
                            message = b"drivetab: b: %s\n" % os.strerror(error).encode()
                            self.assertEqual((message, code), (image.stderr, image.status))
                        r, _ = self.look(options, ["a", "b", "c"], n, error)
                        self.assertEqual(
                            (alone["a"].stdout + image.stdout + alone["c"].stdout, image.stderr,
                             image.status), (r.stdout, r.stderr, r.status))
                        self.assertDirectory(self.work, {"a": self.original, "b": self.original,
                                                         "c": self.third})


class SetManyRequestFaults(FaultCase):
    """--set over three images, the fault library counting from the first
    open of the second: a failure of each request of that image's load and
    save leaves the first and the third saved as when they are alone, unless
    standard output failed, which ends the run with the image at hand; the
    run's status is the failure's."""

    def setUp(self):
        super().setUp()
        self.assertTrue(os.path.exists(SHIM), "the build did not make " + SHIM)
        self.log = self.path("shim.log")
        self.third = make_image(self.path("third.img"), *sample_options())

    def set_run(self, names, at=None):
        """--set on names in a fresh work/ holding a, b and c, counted from
        the open of b, with request at failing with EIO: (result, log,
        directory)."""
        shutil.rmtree(self.work, ignore_errors=True)
        os.mkdir(self.work)
        for name, data in (("a", self.original), ("b", self.original), ("c", self.third)):
            write_file(os.path.join(self.work, name), data)
        write_file(self.log, b"")
        settings = {"from": "b"}
        if at is not None:
            settings.update(at=at, errno=errno.EIO)
        r = run([*SET_EDIT, *names], cwd=self.work, env=shim_env(self.log, **settings),
                preload=SHIM)
        return r, shim_log(self.log), directory_files(self.work)

    def test_a_failure_of_each_request_of_the_second_image(self):
        alone = {name: self.set_run([name])[2][name + ".new"] for name in "ac"}
        clean, lines, _ = self.set_run(["b"])
        self.assertEqual((b"b.new\n", b"", 0), (clean.stdout, clean.stderr, clean.status))
        requests = [request for _, request, _, _ in lines]
        tried = set()
        for n, request in enumerate(requests, 1):
            # Under an emulator, only where a request of that name first comes.
            if EMULATED and request in tried:
                continue
            tried.add(request)
            with self.subTest(request=n, name=request):
                image, lines, files = self.set_run(["b"], n)
                self.assertEqual((n, request, "failed", errno.EIO), lines[n - 1],
                                 "the failure never fired")
                r, _, after = self.set_run(["a", "b", "c"], n)
                ended = b"drivetab: standard output: " in image.stderr
                expected = dict(files, **{"a.new": alone["a"]})
                stdout = b"a.new\n" + image.stdout
                if not ended:
                    expected["c.new"] = alone["c"]
                    stdout += b"c.new\n"
                self.assertEqual((stdout, image.stderr, image.status),
                                 (r.stdout, r.stderr, r.status))
                self.assertEqual(expected, after)


if __name__ == "__main__":
    unittest.main()
