#!/usr/bin/env python3
"""Runs the end-to-end scenarios: the real KarvelonRemover.exe under Wine.

  python3 e2e/run_e2e.py [-j N] [-k TEXT] [--list]

Needs the win32 preset (tool and fixtures) and the host preset (ReadDebugLog).
Prints one line per scenario and "e2e: N passed, N failed, N pending".
E2E_STRICT=1 counts a failing pending scenario as failed; E2E_KEEP_PREFIX=1
keeps every prefix under build/e2e/runs.
"""
import argparse
import os
import sys
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))

from harness import paths, runner  # noqa: E402
from scenarios import (cleaning, events, fleet, foundation, hooks, hooks64, hostile, interrupted,  # noqa: E402,F401
                       library_loading, records, services, settings, sweep_playbook, threads, threads64, triage,
                       wow64)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("-j", "--jobs", type=int, default=max(1, min(os.cpu_count() or 1, 4)))
    parser.add_argument("-k", "--keyword", default="", help="run only scenarios whose name holds this text")
    parser.add_argument("--list", action="store_true")
    options = parser.parse_args()
    selected = [s for s in runner.SCENARIOS if options.keyword.lower() in s[0].lower()]
    if options.list:
        for name, _, pending, _ in selected:
            print(name + (f"  [pending: {pending}]" if pending else ""))
        return 0
    for needed in (paths.TOOL_EXE, paths.READER):
        if not needed.exists():
            print(f"missing {needed}: build the win32 and host presets first", file=sys.stderr)
            return 2
    return 0 if runner.run(selected, options.jobs) else 1


if __name__ == "__main__":
    sys.exit(main())
