#!/usr/bin/env bash
# Runs every libFuzzer target for FUZZ_SECONDS each (FUZZ_JOBS at a time), starting from the
# committed seeds in fuzz/corpus/<target>/ plus what earlier runs found (kept in the build
# folder, never committed). Any crash, leak, time-out or sanitizer report fails the run; its
# input is kept in <build>/fuzz-artifacts/<target>/ for a regression test.
# Usage: fuzz/run.sh BUILD_DIR [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:?usage: fuzz/run.sh BUILD_DIR [TARGET...]}"
shift
seconds="${FUZZ_SECONDS:-600}"
jobs="${FUZZ_JOBS:-2}"

targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  for f in "$build"/fuzz/*_fuzz; do targets+=("$(basename "$f" _fuzz)"); done
fi

summary="$build/fuzz-summary.md"
logs="$build/fuzz-logs"
mkdir -p "$logs"

run_one() {
  local t="$1"
  local corpus="$build/fuzz-corpus/$t" artifacts="$build/fuzz-artifacts/$t"
  # Inputs of an earlier failed run were reported then; this run reports only its own.
  rm -rf "$artifacts"
  mkdir -p "$corpus" "$artifacts"
  local seeds=()
  [ -d "fuzz/corpus/$t" ] && seeds=("fuzz/corpus/$t")
  local dict=()
  [ -f "fuzz/dict/$t.dict" ] && dict=("-dict=fuzz/dict/$t.dict")
  local status=0
  # The fuzzer writes new inputs into the first folder only: the seeds stay untouched.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/fuzz/${t}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=20000 -print_final_stats=1 -artifact_prefix="$artifacts/" "${dict[@]}" \
      "$corpus" "${seeds[@]}" >"$logs/$t.log" 2>&1 || status=$?
  local runs edges
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/$t.log" | tail -1)
  edges=$(grep -o 'cov: [0-9]*' "$logs/$t.log" | tail -1 | cut -d' ' -f2)
  local found
  found=$(find "$artifacts" -type f | wc -l)
  local verdict=ok
  if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then verdict="FAILED (exit $status, see $logs/$t.log)"; fi
  printf '| %s | %s | %s | %s | %s | %s |\n' "$t" "$seconds" "${runs:-?}" "${edges:-?}" \
    "$(find "$corpus" -type f | wc -l)" "$verdict" >"$logs/$t.row"
  [ "$verdict" = ok ]
}

echo "fuzz: ${#targets[@]} targets, ${seconds}s each, $jobs at a time"
pids=()
failed=0
for t in "${targets[@]}"; do
  if [ ! -x "$build/fuzz/${t}_fuzz" ]; then echo "fuzz: no target $t" >&2; exit 2; fi
  run_one "$t" &
  pids+=($!)
  if [ "${#pids[@]}" -ge "$jobs" ]; then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
  fi
done
for p in "${pids[@]}"; do wait "$p" || failed=1; done

{
  echo "| target | seconds | inputs tried | edges covered | corpus | result |"
  echo "|---|---|---|---|---|---|"
  for t in "${targets[@]}"; do cat "$logs/$t.row"; done
} >"$summary"
cat "$summary"
bad=$(grep -c 'FAILED' "$summary" || true)
echo "fuzz: $(( ${#targets[@]} - bad )) passed, $bad failed"
if [ "$failed" -ne 0 ]; then
  echo "fuzz: a target failed; its input is in $build/fuzz-artifacts/" >&2
  for t in "${targets[@]}"; do grep -m3 -E 'ERROR: |SUMMARY: |property failed' "$logs/$t.log" >&2 || true; done
  exit 1
fi
