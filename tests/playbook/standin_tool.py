#!/usr/bin/env python3
"""Stand-in for KarvelonRemover.exe on a stand-in host: writes the run record
that standin.json in its folder describes, as the tool would leave it.

standin.json: {"computerName": ..., "verdict": ..., "exitCode": ...,
"startTime": "now" or a time, "terminated": n (worm threads ended),
"record": false (the run writes no record), "bom": true (a byte-order mark
before the record, as a copy tool may leave it), "debugLog": the bytes of
its Debug.log in hex}.
"""
import json
import time
from pathlib import Path

behaviour = json.loads(Path("standin.json").read_text())
if behaviour.get("record", True):
    start = behaviour.get("startTime", "now")
    if start == "now":
        start = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())
    threads = [{"threadId": 100 + n, "terminated": True} for n in range(behaviour.get("terminated", 0))]
    record = {"version": "1.1.0", "build": "x86", "computerName": behaviour["computerName"], "startTime": start,
              "endTime": start, "warnings": [], "services": [], "wormThreads": [{}] * len(threads),
              "hookedExports": [], "notChecked": [], "notices": [],
              "cleaning": {"threads": threads, "engineRuns": [], "filesNotHanded": [], "services": []},
              "verdict": behaviour["verdict"], "exitCode": behaviour["exitCode"]}
    Path("ZelvaneLog").mkdir(exist_ok=True)
    mark = "\ufeff" if behaviour.get("bom") else ""
    Path("ZelvaneLog", "Summary.json").write_text(mark + json.dumps(record, indent=2), encoding="utf-8")
    Path("ZelvaneLog", "Report.log").write_text("stand-in report\n")
    if "debugLog" in behaviour:
        Path("ZelvaneLog", "Debug.log").write_bytes(bytes.fromhex(behaviour["debugLog"]))
raise SystemExit(behaviour.get("exitCode") or 0)
