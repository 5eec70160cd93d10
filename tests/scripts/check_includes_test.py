#!/usr/bin/env python3
"""The include check on small trees: each case plants one file and expects
either a pass or the one problem it names, with the offending file and line."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-includes.py")

# (file under src/, its text, the problem printed or None for a pass)
CASES = [
    ("driver/run.cpp", '#include "hooks/hook_sweep.h"\n#include "log/debug_agent.h"\n', None),
    ("services/scan.cpp", '#include "trust/check_file_trust.h"\n', None),
    ("log/writer.cpp", '#include <string>\n#include <cstdint>\n#include "karvelon_version.h"\n', None),
    ("platform/win32.h", '#include <windows.h>\n#include "winsim/win32.h"\n', None),
    ("hooks/sweep.cpp", '#include <vector>\n\n#include "driver/options.h"\n',
     'src/hooks/sweep.cpp:3: includes "driver/options.h": hooks/ may include log/, platform/'),
    ("threads/scan.cpp", '#include "hooks/process_modules.h"\n',
     'src/threads/scan.cpp:1: includes "hooks/process_modules.h": threads/ may include log/, platform/'),
    ("trust/check.cpp", '#include "services/suspicious_service.h"\n',
     'src/trust/check.cpp:1: includes "services/suspicious_service.h": trust/ may include log/, platform/'),
    ("platform/text.cpp", '#include "log/debug_agent.h"\n',
     'src/platform/text.cpp:1: includes "log/debug_agent.h": platform/ may include no other folder'),
    ("driver/run.cpp", '#include "log/rc4.cpp"\n',
     'src/driver/run.cpp:1: includes "log/rc4.cpp": another folder is used only through its headers'),
    ("threads/scan.cpp", '  #  include "winsim/processes/process_api.h"\n',
     'src/threads/scan.cpp:1: includes "winsim/processes/process_api.h": only platform/win32.h includes winsim/'),
    ("hooks/sweep.cpp", '#include <psapi.h>\n',
     'src/hooks/sweep.cpp:1: includes <psapi.h>: the system is reached only through platform/win32.h'),
    ("log/writer.cpp", '#include "rc4.h"\n', 'src/log/writer.cpp:1: includes "rc4.h" without its folder'),
    ("hooks/sweep.cpp", '#include "tests/support/whole_run.h"\n',
     'src/hooks/sweep.cpp:1: includes "tests/support/whole_run.h": src/tests/ is not a folder of the product'),
    ("process/reader.cpp", '#include "platform/win32.h"\n',
     "src/process/: a folder without its place in the include order (scripts/check-includes.py)"),
]


def run_check(relative, text):
    with tempfile.TemporaryDirectory() as root:
        path = os.path.join(root, "src", relative)
        os.makedirs(os.path.dirname(path))
        with open(path, "w", encoding="utf-8") as planted:
            planted.write(text)
        return subprocess.run([sys.executable, CHECK, "--root", root], capture_output=True, text=True)


class CheckIncludes(unittest.TestCase):
    def test_each_include_passes_or_is_named_with_its_file_and_line(self):
        for relative, text, problem in CASES:
            with self.subTest(file=relative, problem=problem):
                result = run_check(relative, text)
                if problem is None:
                    self.assertEqual(result.returncode, 0, result.stdout)
                else:
                    self.assertEqual(result.returncode, 1, result.stdout)
                    self.assertEqual(result.stdout.splitlines()[0], problem)


if __name__ == "__main__":
    unittest.main()
