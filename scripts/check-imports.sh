#!/usr/bin/env bash
# Fails when KarvelonRemover.exe imports a library other than kernel32,
# advapi32 and msvcrt, or a function of theirs that is not in
# scripts/xp-imports.txt (for the 64-bit KarvelonRemover64.exe also
# scripts/x64-imports.txt). Usage: check-imports.sh [exe]
set -euo pipefail
cd "$(dirname "$0")/.."
exe=${1:-build/win32/KarvelonRemover.exe}
allowed=$(mktemp)
trap 'rm -f "$allowed"' EXIT
objdump=i686-w64-mingw32-objdump
cat scripts/xp-imports.txt >"$allowed"
if i686-w64-mingw32-objdump -f "$exe" 2>/dev/null | grep -q "pei-x86-64" ||
   x86_64-w64-mingw32-objdump -f "$exe" 2>/dev/null | grep -q "pei-x86-64"; then
  objdump=x86_64-w64-mingw32-objdump
  cat scripts/x64-imports.txt >>"$allowed"
fi

imports=$("$objdump" -p "$exe" |
  awk '/DLL Name:/ { dll = tolower($3); next }
       dll != "" && /^\t[0-9a-f]+\t? +[0-9]+ +[A-Za-z_]/ { print dll, $NF }')
[ -n "$imports" ] || { echo "check-imports: no imports read from $exe"; exit 1; }

bad=0
while read -r dll function; do
  case "$dll" in
    kernel32.dll|advapi32.dll|msvcrt.dll)
      if ! grep -qxF "$dll $function" "$allowed"; then
        echo "check-imports: $dll $function is not in the list of allowed imports"; bad=1
      fi ;;
    *) echo "check-imports: $dll is imported statically (load it with platform::LoadSystemImports)"; bad=1 ;;
  esac
done <<<"$imports"
libraries=$(awk '{print $1}' <<<"$imports" | sort -u | tr '\n' ' ')
[ "$bad" -eq 0 ] && echo "check-imports: ok ($libraries)"
exit "$bad"
