"""The program, linked with the static libcurl of tools/build-curl, must not
bring the system's libcurl (and its ~35 libraries) into the process after
all: nothing else would notice, only every run would start 10-20 ms later.

Usage: linked_libraries_test.py PROGRAM
"""

import subprocess
import sys
import unittest

PROGRAM = sys.argv.pop(1) if len(sys.argv) > 1 else ""


def needed(path):
    out = subprocess.run(["readelf", "--dynamic", "--wide", path], capture_output=True, text=True,
                         check=True).stdout
    return [line.split("[", 1)[1].rstrip("]") for line in out.splitlines()
            if "(NEEDED)" in line and "[" in line]


class LinkedLibrariesTest(unittest.TestCase):
    def test_static_libcurl_keeps_its_dependencies_few(self):
        libraries = needed(PROGRAM)
        self.assertIn("libssl.so.3", libraries)  # the parsing found the list
        self.assertFalse([lib for lib in libraries if lib.startswith("libcurl")], libraries)
        for unwanted in ("libldap", "libgssapi", "librtmp", "libssh", "libidn2", "libpsl", "libbrotli",
                         "libzstd"):
            self.assertFalse([lib for lib in libraries if lib.startswith(unwanted)], libraries)
        # The libraries those would have pulled in come with the closure too.
        closure = subprocess.run(["ldd", PROGRAM], capture_output=True, text=True,
                                 check=True).stdout
        self.assertNotIn("libcurl", closure)
        self.assertNotIn("libgnutls", closure)


if __name__ == "__main__":
    unittest.main()
