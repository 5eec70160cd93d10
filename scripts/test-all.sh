#!/usr/bin/env bash
# Runs every test layer: the include order of src/, host tests, the same under
# sanitizers, both Windows builds and their import tables, the release package
# (its files, its guide, its signatures) with the playbooks it holds (syntax,
# the fleet report on sample summaries), the end-to-end scenarios under Wine,
# and a short run of each fuzz target. Exits non-zero when any layer fails; the
# last line sums the test counts of ctest and the e2e runner as "N passed, N failed".
set -uo pipefail

cd "$(dirname "$0")/.."
scripts/install-deps.sh || { echo "install-deps failed"; echo "0 passed, 1 failed"; exit 1; }

jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-5}
logs=build/test-all
mkdir -p "$logs"

passed=0
failed=0
failed_layers=()

# A layer that fails before it reports a count counts as one failed test, so
# the summary never shows a clean "0 failed" for a broken run.
layer_failed() {
  failed_layers+=("$1")
}

count_ctest() {  # $1 layer, $2 ctest output file, $3 ctest status
  local line total bad
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$2" | tail -1)
  if [ -z "$line" ]; then
    # No tests at all is not a failure of the layer.
    if grep -q 'No tests were found' "$2" && [ "$3" -eq 0 ]; then return; fi
    failed=$((failed + 1)); layer_failed "$1"; return
  fi
  bad=$(sed -E 's/.*tests passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
  [ "$3" -eq 0 ] && [ "$bad" -eq 0 ] || layer_failed "$1"
}

host_layer() {  # $1 preset
  local out="$logs/$1.log" status
  echo "== $1: build and ctest"
  if ! { cmake --preset "$1" && cmake --build --preset "$1" -j"$jobs"; } >"$out.build" 2>&1; then
    tail -40 "$out.build"
    failed=$((failed + 1)); layer_failed "$1 build"; return
  fi
  ctest --preset "$1" -j"$jobs" >"$out" 2>&1
  status=$?
  tail -5 "$out"
  [ "$status" -eq 0 ] || grep -E '\*\*\*Failed|Not Run|Timeout|Exception' "$out" | head -30
  count_ctest "$1" "$out" "$status"
}

windows_layer() {  # both Windows builds: the 32-bit tool and KarvelonRemover64.exe
  local preset
  for preset in win32 win64; do
    echo "== $preset: build"
    if ! { cmake --preset "$preset" && cmake --build --preset "$preset" -j"$jobs"; } >"$logs/$preset.log" 2>&1; then
      tail -40 "$logs/$preset.log"
      failed=$((failed + 1)); layer_failed "$preset build"; return 1
    fi
  done
}

# A check that passes or fails as a whole counts as one test.
count_check() {  # $1 layer, then the command of the check
  local layer=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1)); layer_failed "$layer"
  fi
}

imports_layer() {
  echo "== imports: what each .exe takes from the system at load time"
  local exe
  for exe in build/win32/KarvelonRemover.exe build/win64/KarvelonRemover64.exe; do
    count_check "imports of $exe" bash scripts/check-imports.sh "$exe"
  done
}

includes_layer() {
  echo "== includes: the folders of src/ include one another one way"
  count_check includes python3 scripts/check-includes.py
}

package_layer() {
  echo "== package: the release zip, its signatures, the playbooks and the fleet report"
  count_check package bash scripts/check-package.sh
}

e2e_layer() {
  local out="$logs/e2e.log" status line
  echo "== e2e: scenarios under Wine"
  # A scenario that hangs past every timeout of its own must not hold the
  # whole run: the layer normally takes minutes.
  timeout --kill-after=60 2700 python3 e2e/run_e2e.py -j"$jobs" 2>&1 | tee "$out"
  status=${PIPESTATUS[0]}
  line=$(grep -E '^e2e: [0-9]+ passed, [0-9]+ failed' "$out" | tail -1)
  if [ -z "$line" ]; then failed=$((failed + 1)); layer_failed e2e; return; fi
  passed=$((passed + $(sed -E 's/^e2e: ([0-9]+) passed.*/\1/' <<<"$line")))
  failed=$((failed + $(sed -E 's/.* ([0-9]+) failed.*/\1/' <<<"$line")))
  [ "$status" -eq 0 ] || layer_failed e2e
}

fuzz_layer() {
  echo "== fuzz: ${fuzz_seconds} s per target"
  if ! { cmake --preset fuzz && cmake --build --preset fuzz -j"$jobs"; } >"$logs/fuzz.log" 2>&1; then
    tail -40 "$logs/fuzz.log"
    failed=$((failed + 1)); layer_failed "fuzz build"; return
  fi
  local source name corpus
  for source in fuzz/*_fuzz.cpp; do
    [ -e "$source" ] || continue
    name=$(basename "$source" .cpp)
    corpus=build/fuzz/corpus/$name
    mkdir -p "$corpus"
    [ -d "fuzz/corpus/$name" ] && cp -n fuzz/corpus/"$name"/* "$corpus"/ 2>/dev/null
    if build/fuzz/fuzz/"$name" -max_total_time="$fuzz_seconds" -timeout=10 "$corpus" >"$logs/$name.log" 2>&1; then
      echo "fuzz $name: ok ($(grep -Eo 'Done [0-9]+ runs' "$logs/$name.log" | tail -1))"
    else
      tail -30 "$logs/$name.log"
      failed=$((failed + 1)); layer_failed "fuzz $name"
    fi
  done
}

includes_layer
host_layer host
host_layer host-asan
# The 64-bit build's host tests: winsim as 64-bit Windows with the 64-bit tool.
host_layer host64
host_layer host64-asan
if windows_layer; then
  imports_layer
  package_layer
  e2e_layer
else
  failed=$((failed + 1)); layer_failed "e2e (no Windows build)"
fi
fuzz_layer

if [ ${#failed_layers[@]} -gt 0 ]; then
  echo "failed layers: ${failed_layers[*]}"
fi
echo "$passed passed, $failed failed"
[ ${#failed_layers[@]} -eq 0 ]
