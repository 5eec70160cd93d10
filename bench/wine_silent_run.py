#!/usr/bin/env python3
"""The tool's silent run under Wine against a floor program of ours.

Run by hand (not by the test command), after the host and win32 builds:

    python3 bench/wine_silent_run.py                      # the tool of build/win32
    python3 bench/wine_silent_run.py --other old.exe      # and another build beside it
    python3 bench/wine_silent_run.py --rounds 21

In one copy of the e2e runner's stock 32-bit prefix and one wineserver
session it runs, interleaved and in turn reversed order, `KarvelonRemover.exe
-s` (each build in a working folder of its own) and the floor program
(e2e/fixtures/bench_floor.cpp: the process and module enumeration the hook
sweep needs, done once, and one WinVerifyTrust), and prints the median wall
time of each and each run's ratio to the floor.
"""
import argparse
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))

from harness import paths, winebox  # noqa: E402
from tool_builds import install_builds  # noqa: E402

VERIFIED = "C:\\windows\\system32\\kernel32.dll"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--other", action="append", default=[], help="another KarvelonRemover.exe to measure as well")
    args = parser.parse_args()

    template = winebox.ensure_template(paths.E2E_ROOT)
    box = winebox.WineBox(template, paths.BUILD / "bench" / "wine-silent-run")
    try:
        runs = {label: (["KarvelonRemover.exe", "-s"], folder)
                for label, folder in install_builds(box, paths.TOOL_EXE, args.other).items()}
        floor = box.work / "floor"
        floor.mkdir()
        (floor / "bench_floor.exe").write_bytes(paths.fixture("bench_floor.exe").read_bytes())
        runs["floor"] = (["bench_floor.exe", VERIFIED], floor)

        def run_once(name):
            argv, folder = runs[name]
            start = time.monotonic()
            code, out, _ = box.wine(*argv, cwd=folder, timeout=600, check=False)
            elapsed = time.monotonic() - start
            if code != 0:
                raise RuntimeError(f"{name} exited {code}: {out[-300:]!r}")
            return elapsed, out

        names = list(runs)
        for name in names:  # warm-up: file caches, Wine's first loads
            _, out = run_once(name)
            if name == "floor":
                print("floor saw:", out.decode("latin-1").strip())
        times = {name: [] for name in names}
        for round_ in range(args.rounds):
            for name in names if round_ % 2 == 0 else reversed(names):
                times[name].append(run_once(name)[0])

        floor_median = statistics.median(times["floor"])
        print(f"{args.rounds} rounds, medians:")
        for name in names:
            median = statistics.median(times[name])
            spread = f"{min(times[name]):.3f}-{max(times[name]):.3f}"
            print(f"  {name}: {median:.3f} s (range {spread}), {median / floor_median:.2f} x the floor")
    finally:
        box.dispose(keep_work=False)


if __name__ == "__main__":
    main()
