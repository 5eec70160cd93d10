#!/usr/bin/env bash
# Builds KarvelonRemover.exe and scans a demonstration Windows machine under
# Wine: a fresh prefix with one planted service that looks like the worm's.
# Shows the console, ZelvaneLog/Report.log and the decoded Debug.log.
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

# The planted service: a netsvcs library that nobody signed, hidden and
# read-only on disk, as the worm leaves its own.
fixtures=build/win32/fixtures
service='HKLM\SYSTEM\CurrentControlSet\Services\NetSvcHelper'
if [ -f "$fixtures/netsvc_stub.dll" ] && [ -f "$fixtures/set_file_attributes.exe" ]; then
  cp "$fixtures/netsvc_stub.dll" "$WINEPREFIX/drive_c/windows/system32/nshelper.dll"
  wine reg add "$service" /v ImagePath /t REG_EXPAND_SZ /d '%SystemRoot%\system32\svchost.exe -k netsvcs' /f >/dev/null
  wine reg add "$service" /v DisplayName /t REG_SZ /d 'Network Service Helper' /f >/dev/null
  wine reg add "$service" /v Start /t REG_DWORD /d 2 /f >/dev/null
  wine reg add "$service" /v Type /t REG_DWORD /d 32 /f >/dev/null
  wine reg add "$service\\Parameters" /v ServiceDll /t REG_EXPAND_SZ /d '%SystemRoot%\system32\nshelper.dll' /f >/dev/null
  wine "$fixtures/set_file_attributes.exe" 'C:\windows\system32\nshelper.dll' hidden readonly
  echo "planted: service NetSvcHelper, library C:\\windows\\system32\\nshelper.dll (unsigned, hidden, read-only)"
else
  echo "fixtures missing: scanning a stock machine"
fi

# The administrator's working folder.
work=$WINEPREFIX/drive_c/KarvelonDemo
mkdir -p "$work"
cp build/win32/KarvelonRemover.exe "$work/"
printf '[options]\r\nClean=0\r\n' >"$work/Configuration.ini"

# A running process whose sendto and DnsQuery_A the "worm" patched with a
# five-byte jump; the hook sweep should name it and report both.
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
  echo "-------- process $hooked after the run (Clean=0 reports, Clean=1 would restore) --------"
  cat "$work/hook_result.txt" 2>/dev/null || echo "(no answer)"
fi

show_utf16() {
  python3 -c 'import sys; sys.stdout.write(open(sys.argv[1], "rb").read().decode("utf-16").replace("\r\n", "\n"))' "$1"
}
echo "-------- ZelvaneLog\\Report.log --------"
if [ -f "$work/ZelvaneLog/Report.log" ]; then show_utf16 "$work/ZelvaneLog/Report.log"; else echo "(not written)"; fi
echo "-------- ZelvaneLog\\Debug.log, decoded by ReadDebugLog --------"
if [ -f "$work/ZelvaneLog/Debug.log" ]; then
  build/host/tools/ReadDebugLog "$work/ZelvaneLog/Debug.log" --config "$work/Configuration.ini" || echo "(the reader could not decode it)"
else
  echo "(not written)"
fi
echo "-------- the demonstration machine stays in build/demo/prefix --------"
