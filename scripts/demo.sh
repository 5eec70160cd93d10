#!/usr/bin/env bash
# Builds KarvelonRemover.exe and scans a demonstration Windows machine under
# Wine: a fresh prefix with one planted service that looks like the worm's
# and a service host with a thread whose code lies outside every module.
# Shows the console, ZelvaneLog/Report.log, the decoded Debug.log and which
# of the service host's threads the run (Clean=1) terminated.
set -euo pipefail

cd "$(dirname "$0")/.."
repo=$(pwd)
scripts/install-deps.sh

jobs=$(nproc)
echo "== building the win32 preset and the host Debug.log reader"
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j"$jobs"
cmake --preset host >/dev/null
cmake --build --preset host -j"$jobs" --target ReadDebugLog

echo "== preparing a demonstration machine (Wine prefix)"
template=$(python3 e2e/harness/winebox.py template build/e2e)
demo=$repo/build/demo
rm -rf "$demo"
mkdir -p "$demo"
cp -a "$template" "$demo/prefix"
export WINEPREFIX=$demo/prefix WINEDEBUG=-all WINEARCH=win32
unset DISPLAY WAYLAND_DISPLAY
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

fixtures=$repo/build/win32/fixtures

# The planted service, written the way the e2e scenarios plant theirs.
(cd e2e && python3 -m harness.plant demo "$WINEPREFIX")

fixtures=$repo/build/win32/fixtures
# A service host for the thread scan: the fixture, copied as svchost.exe and
# started as "svchost.exe -k netsvcs", with an ordinary thread and one whose
# code lies in memory of its own (as the worm's does).
if [ -f "$fixtures/thread_host.exe" ]; then
  mkdir -p "$WINEPREFIX/drive_c/KarvelonDemoHost"
  cp "$fixtures/thread_host.exe" "$WINEPREFIX/drive_c/KarvelonDemoHost/svchost.exe"
  wine "$fixtures/thread_host.exe" --start 'C:\KarvelonDemoHost\svchost.exe' 'C:\KarvelonDemoHost\ids.txt'
  for _ in $(seq 50); do [ -s "$WINEPREFIX/drive_c/KarvelonDemoHost/ids.txt" ] && break; sleep 0.2; done
  echo "started: C:\KarvelonDemoHost\svchost.exe -k netsvcs ($(tr '\n' ' ' <"$WINEPREFIX/drive_c/KarvelonDemoHost/ids.txt"))"
fi

# The administrator's working folder.
work=$WINEPREFIX/drive_c/KarvelonDemo
mkdir -p "$work"
cp build/win32/KarvelonRemover.exe "$work/"
# Clean=1: the worm thread the scan finds is terminated (the cleanup engine
# is not part of the demonstration, so the planted library stays).
printf '[options]\r\nClean=1\r\nExitCodes=1\r\n' >"$work/Configuration.ini"

# A running process whose sendto and DnsQuery_A the "worm" patched with a
# five-byte jump; the hook sweep should name it, report both and, with
# Clean=1, restore them.
hooked=
if [ -f "$fixtures/patch_exports.exe" ]; then
  cp "$fixtures/patch_exports.exe" "$work/netclient.exe"
  (cd "$work" && wine netclient.exe 'C:\KarvelonDemo\hook_state.txt' 'C:\KarvelonDemo\hook_done.txt' \
    'C:\KarvelonDemo\hook_result.txt' </dev/null >/dev/null 2>&1 &)
  for _ in $(seq 300); do [ -s "$work/hook_state.txt" ] && break; sleep 0.1; done
  if grep -q patched "$work/hook_state.txt" 2>/dev/null; then
    hooked=$(head -1 "$work/hook_state.txt")
    echo "planted: process $hooked (C:\\KarvelonDemo\\netclient.exe) with sendto and DnsQuery_A patched"
  fi
fi

echo "== running C:\\KarvelonDemo\\KarvelonRemover.exe"
echo "-------- console --------"
# With stdin and stdout not a terminal the tool has no console and so no key
# to wait for (a terminal on stdout alone would make the key read block).
status=0
(cd "$work" && wine KarvelonRemover.exe </dev/null >"$demo/console.txt" 2>"$demo/wine-errors.txt") || status=$?
cat "$demo/console.txt"
echo "-------- exit code: $status --------"
if [ -n "$hooked" ]; then
  touch "$work/hook_done.txt"
  for _ in $(seq 100); do [ -s "$work/hook_result.txt" ] && break; sleep 0.1; done
  echo "-------- process $hooked after the run (with Clean=1 the sweep restores) --------"
  cat "$work/hook_result.txt" 2>/dev/null || echo "(no answer)"
fi

show_utf16() {
  python3 -c 'import sys; sys.stdout.write(open(sys.argv[1], "rb").read().decode("utf-16").replace("\r\n", "\n"))' "$1"
}
echo "-------- ZelvaneLog\\Report.log --------"
if [ -f "$work/ZelvaneLog/Report.log" ]; then show_utf16 "$work/ZelvaneLog/Report.log"; else echo "(not written)"; fi
echo "-------- ZelvaneLog\\Summary.json --------"
if [ -f "$work/ZelvaneLog/Summary.json" ]; then cat "$work/ZelvaneLog/Summary.json"; else echo "(not written)"; fi
echo "-------- ZelvaneLog\\Debug.log, decoded by ReadDebugLog (each thread's stack cut to its first words) --------"
if [ -f "$work/ZelvaneLog/Debug.log" ]; then
  build/host/tools/ReadDebugLog "$work/ZelvaneLog/Debug.log" --config "$work/Configuration.ini" >"$demo/debug.txt" ||
    echo "(the reader could not decode it)"
  # The thread scan writes every stack word: show a few per thread.
  python3 - "$demo/debug.txt" <<'PY'
import re, sys
shown, rest = 0, 0
for line in open(sys.argv[1], encoding="utf-8", errors="replace"):
    if line.startswith("Thread ["):
        if rest: print(f"\t... {rest} more stack words")
        shown, rest = 0, 0
        print(line, end="")
    elif re.match(r"^[0-9a-f]{8}\t[0-9a-f]{8}", line):
        if shown < 6: print(line, end="")
        else: rest += 1
        shown += 1
    else:
        if rest: print(f"\t... {rest} more stack words")
        shown, rest = 0, 0
        print(line, end="")
PY
else
  echo "(not written)"
fi
if [ -s "$WINEPREFIX/drive_c/KarvelonDemoHost/ids.txt" ]; then
  echo "-------- the service host after the run --------"
  wine "$fixtures/thread_host.exe" --check 'C:\KarvelonDemoHost\ids.txt' 'C:\KarvelonDemoHost\check.txt'
  paste -d= "$WINEPREFIX/drive_c/KarvelonDemoHost/ids.txt" "$WINEPREFIX/drive_c/KarvelonDemoHost/check.txt" |
    sed -n '1,4p' | awk -F= '{ print $1, $2, ($4 == "1" ? "running" : "ended") }'
fi
echo "-------- the demonstration machine stays in build/demo/prefix --------"
