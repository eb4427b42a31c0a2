"""The program file as built, as the README's Performance section describes
it: the C library is its only shared library, and none of the C++ runtime's
exception machinery (with the allocation that sets it up before main) is in
it."""

import re
import shutil
import subprocess
import unittest

from runner import DRIVETAB, SANITIZED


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


if __name__ == "__main__":
    unittest.main()
