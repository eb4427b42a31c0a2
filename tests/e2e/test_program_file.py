"""The program file as built, as the README's Performance section describes
it: the C library is its only shared library, none of the C++ runtime's
exception machinery (with the allocation that sets it up before main) is in
it, and none of the functions that only the tests, the fuzz targets and the
bench call."""

import re
import shutil
import subprocess
import unittest

from runner import DRIVETAB, NM, SANITIZED


class ProgramFile(unittest.TestCase):

    def readelf(self, option):
        readelf = shutil.which("readelf")
        if readelf is None:
            self.skipTest("readelf (package binutils) is not installed")
        p = subprocess.run([readelf, option, DRIVETAB], capture_output=True, text=True,
                           stdin=subprocess.DEVNULL)
        self.assertEqual((0, ""), (p.returncode, p.stderr))
        return p.stdout

    def test_only_the_c_library_is_shared_and_nothing_can_throw(self):
        if SANITIZED:
            self.skipTest("the sanitizers bring their shared libraries and the C++ runtime")
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.*)\]", self.readelf("-dW"))
        self.assertEqual(["libc.so.6"], needed)
        symbols = self.readelf("-sW")
        self.assertIn("loadImage", symbols)  # the program's symbols are there to look at
        for name in ("__cxa_allocate_exception", "__cxa_throw", "_GLOBAL__sub_I_eh_alloc.cc"):
            self.assertNotRegex(symbols, r"\s" + re.escape(name) + r"\b")

    def test_the_functions_for_tests_alone_are_left_out(self):
        """README: "The link leaves out every function that only the tests, the
        fuzz targets and the bench call."
        """
        nm = shutil.which(NM)
        if nm is None:
            self.skipTest("%s (package binutils) is not installed" % NM)
        p = subprocess.run([nm, "--defined-only", "-C", DRIVETAB], capture_output=True,
                           text=True, stdin=subprocess.DEVNULL)
        self.assertEqual((0, ""), (p.returncode, p.stderr))
        # "ADDRESS TYPE NAME(PARAMETERS)" for each symbol the program defines.
        defined = set(re.findall(r"^\S+ \S (\w+)\(", p.stdout, re.M))
        self.assertIn("loadImage", defined)  # the program's own functions are there
        for_tests_alone = {"formatImage", "encodeJsonString", "readImageExactly",
                           "resetImageReader", "resetHeldSignals", "resetConsoleInput",
                           "resetConsoleOutput", "resetRecoveryPoint"}
        self.assertEqual([], sorted(for_tests_alone & defined))


if __name__ == "__main__":
    unittest.main()
