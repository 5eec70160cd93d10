#!/usr/bin/env python3
"""The tool's silent run under Wine beside a process with many modules.

Run by hand (not by the test command), after the host and win32 builds:

    python3 bench/wine_module_crowd.py                       # the tool of build/win32
    python3 bench/wine_module_crowd.py --other old.exe       # and another build beside it
    python3 bench/wine_module_crowd.py --counts 0 300 800 1500 --rounds 5

In one copy of the e2e runner's stock 32-bit prefix and one wineserver
session, each round starts, for each module count in turn (the order
reversed every other round), a host (e2e/fixtures/module_crowd.exe posing
as "svchost.exe -k netsvcs", so that both the thread scan and the hook
sweep list its modules) that loads that many copies of a fixture library
under names of their own, then runs `KarvelonRemover.exe -s` of each build
beside it (their order reversed every other round too), and stops the host.
It prints each build's median wall time per count, and the median with the
host less the median with a host of 0 extra modules: the cost of listing
and naming the modules.
"""
import argparse
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))

from harness import paths, winebox  # noqa: E402
from tool_builds import install_builds  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--counts", type=int, nargs="+", default=[0, 300, 800, 1500])
    parser.add_argument("--other", action="append", default=[], help="another KarvelonRemover.exe to measure as well")
    args = parser.parse_args()
    if 0 not in args.counts:
        args.counts.insert(0, 0)

    template = winebox.ensure_template(paths.E2E_ROOT)
    box = winebox.WineBox(template, paths.BUILD / "bench" / "wine-module-crowd")
    try:
        tools = install_builds(box, paths.TOOL_EXE, args.other)
        host = box.work / "host"
        host.mkdir()
        (host / "svchost.exe").write_bytes(paths.fixture("module_crowd.exe").read_bytes())
        (host / "member.dll").write_bytes(paths.fixture("marker_library.dll").read_bytes())
        ready = host / "ready.txt"
        stop = host / "ready.txt.stop"

        def with_host(count, names):
            for path in (ready, stop):
                path.unlink(missing_ok=True)
            process = box.start("svchost.exe", "-k", "netsvcs", count, "member.dll", "ready.txt", cwd=host)
            if not box.wait_for_file(ready, 600):
                raise RuntimeError(f"the host of {count} modules did not get ready")
            loaded = int(ready.read_text())
            if loaded != count:
                raise RuntimeError(f"the host loaded {loaded} of {count} modules")
            times = {}
            try:
                for name in names:
                    start = time.monotonic()
                    code, out, _ = box.wine("KarvelonRemover.exe", "-s", cwd=tools[name], timeout=900, check=False)
                    times[name] = time.monotonic() - start
                    if code != 0:
                        raise RuntimeError(f"{name} exited {code} beside {count} modules: {out[-300:]!r}")
            finally:
                stop.write_text("stop")
                process.wait(timeout=120)
            return times

        names = list(tools)
        with_host(0, names)  # warm-up: file caches, Wine's first loads
        times = {(name, count): [] for name in names for count in args.counts}
        for round_ in range(args.rounds):
            counts = args.counts if round_ % 2 == 0 else list(reversed(args.counts))
            for count in counts:
                order = names if (round_ + counts.index(count)) % 2 == 0 else list(reversed(names))
                for name, elapsed in with_host(count, order).items():
                    times[(name, count)].append(elapsed)

        print(f"{args.rounds} rounds, medians:")
        for name in names:
            base = statistics.median(times[(name, 0)])
            print(f"  {name}:")
            for count in args.counts:
                median = statistics.median(times[(name, count)])
                spread = f"{min(times[(name, count)]):.2f}-{max(times[(name, count)]):.2f}"
                print(f"    {count:5d} modules: {median:7.2f} s (range {spread}), {median - base:7.2f} s above 0")
            costs = {count: statistics.median(times[(name, count)]) - base for count in args.counts}
            if costs.get(300, 0) > 0 and 800 in costs:
                print(f"    800 against 300, above 0: {costs[800] / costs[300]:.2f} x")
    finally:
        box.dispose(keep_work=False)


if __name__ == "__main__":
    main()
