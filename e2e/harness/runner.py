"""Scenario registry and runner: each scenario gets a fresh WineBox, and the
runner prints one line per scenario and a summary that test-all counts."""
import concurrent.futures
import os
import time
import traceback

from . import paths, winebox

SCENARIOS = []


def scenario(name, pending=None, arch="win32"):
    """Registers a scenario. `pending` names the product piece it waits for:
    its failure is then shown but not counted until the piece is in main.
    `arch` "win64" runs it in a 64-bit prefix, where the tool is a WOW64 process."""
    def register(function):
        SCENARIOS.append((name, function, pending, arch))
        return function
    return register


def ensure(condition, message):
    if not condition:
        raise AssertionError(message)


def ensure_equal(actual, expected, what):
    if actual != expected:
        raise AssertionError(f"{what}:\n  expected {expected!r}\n  actual   {actual!r}")


def _run_one(template, name, function, arch):
    slug = "".join(c if c.isalnum() else "-" for c in name.lower()).strip("-")
    where = paths.E2E_ROOT / "runs" / slug
    started = time.monotonic()
    try:
        box = winebox.WineBox(template, where, arch)
    except Exception as error:  # a box that does not start fails its scenario, not the run
        return f"the scenario's Wine prefix did not start: {error}", time.monotonic() - started, where
    failure = None
    try:
        function(box)
    except Exception as error:  # a scenario's fault of any kind is its failure
        failure = "".join(traceback.format_exception_only(type(error), error)).strip()
        if not isinstance(error, AssertionError):
            failure += "\n" + traceback.format_exc(limit=4)
    finally:
        box.dispose(keep_work=failure is not None)
    return failure, time.monotonic() - started, box.root


def run(selected, jobs):
    templates = {arch: winebox.ensure_template(paths.E2E_ROOT, arch) for arch in {s[3] for s in selected}}
    strict = os.environ.get("E2E_STRICT") == "1"
    counts = {"passed": 0, "failed": 0, "pending": 0}
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = {pool.submit(_run_one, templates[arch], name, fn, arch): (name, pending)
                   for name, fn, pending, arch in selected}
        for future in concurrent.futures.as_completed(futures):
            name, pending = futures[future]
            failure, seconds, where = future.result()
            if failure is None:
                counts["passed"] += 1
                note = f"  (still marked pending on {pending}: unmark it)" if pending else ""
                print(f"PASS    {name} [{seconds:.1f} s]{note}", flush=True)
            elif pending and not strict:
                counts["pending"] += 1
                print(f"PENDING {name} (waits for {pending}) [{seconds:.1f} s]: {failure.splitlines()[0]}", flush=True)
            else:
                counts["failed"] += 1
                print(f"FAIL    {name} [{seconds:.1f} s]: {failure}\n        kept: {where}", flush=True)
    print(f"e2e: {counts['passed']} passed, {counts['failed']} failed, {counts['pending']} pending", flush=True)
    return counts["failed"] == 0
