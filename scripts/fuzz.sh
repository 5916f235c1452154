#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, in build-fuzz/) and runs each one for
# the given number of seconds (default 10), starting from its seed corpus in
# host/fuzz/corpus/<name>/. New inputs the run finds go to
# build-fuzz/fuzz/corpus/<name>/, so the committed seeds stay as they are; a
# crash leaves its input in build-fuzz/fuzz/ and fails the script.
#   scripts/fuzz.sh            10 s per target
#   scripts/fuzz.sh 600        ten minutes per target
#   scripts/fuzz.sh 30 sort_key   only the named targets
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
FUZZ_BUILD_DIR=${TESSARY_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}
seconds=${1:-10}
shift || true
case "$seconds" in ''|*[!0-9]*) echo "fuzz.sh: seconds must be a whole number, not '$seconds'" >&2; exit 2 ;; esac

CC=clang CXX=clang++ cmake -S "$ROOT" -B "$FUZZ_BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTESSARY_FUZZ=ON -DTESSARY_BUILD_TESTS=OFF >/dev/null
cmake --build "$FUZZ_BUILD_DIR" --target tessary_fuzzers -j"$(nproc)"

if [ "$#" -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for source in "$ROOT"/host/fuzz/*_fuzz.cpp; do
    name=$(basename "$source" _fuzz.cpp)
    targets+=("$name")
  done
fi

status=0
for name in "${targets[@]}"; do
  binary="$FUZZ_BUILD_DIR/fuzz/${name}_fuzz"
  [ -x "$binary" ] || { echo "fuzz.sh: no target $name" >&2; status=1; continue; }
  found="$FUZZ_BUILD_DIR/fuzz/corpus/$name"
  mkdir -p "$found"
  seeds=()
  [ -d "$ROOT/host/fuzz/corpus/$name" ] && seeds=("$ROOT/host/fuzz/corpus/$name")
  echo "--- $name: ${seconds}s"
  # The first folder receives what the run finds; the seeds are only read.
  if (cd "$FUZZ_BUILD_DIR/fuzz" && "$binary" -max_total_time="$seconds" -max_len=4096 \
        -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$found" "${seeds[@]}" 2>"$name.log"); then
    grep -E '^stat::number_of_executed_units|^Done' "$FUZZ_BUILD_DIR/fuzz/$name.log" || true
  else
    tail -n 40 "$FUZZ_BUILD_DIR/fuzz/$name.log"
    echo "fuzz.sh: $name FAILED (log: $FUZZ_BUILD_DIR/fuzz/$name.log)"
    status=1
  fi
done
exit $status
