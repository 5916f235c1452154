#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Tessary and runs every check: lint,
# the format check, the build with warnings as errors, the host's unit tests (CTest), the same
# unit tests under AddressSanitizer and UndefinedBehaviorSanitizer, short fuzz
# runs, the core's tests built with mingw-w64 on its Windows platform layer and
# run under wine, the page's tests (Vitest) and the end-to-end tests that drive
# the real window under Xvfb (WebKitWebDriver). Each stage prints how long it
# took.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

status=0
timings=()
run_suite() {
  local name=$1; shift
  local started=$SECONDS result
  echo "=== $name ==="
  if "$@"; then result=passed; else result=FAILED; status=1; fi
  local took=$((SECONDS - started))
  echo "=== $name: $result (${took}s) ==="
  timings+=("$(printf '%-28s %-7s %5ss' "$name" "$result" "$took")")
}

# The unit tests once more, built with the sanitizers in their own folder.
sanitized_unit_tests() {
  local dir=${TESSARY_SANITIZE_BUILD_DIR:-$ROOT/build-sanitize}
  cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DTESSARY_SANITIZE=ON -DTESSARY_WARNINGS_AS_ERRORS=ON \
    && cmake --build "$dir" -j"$(nproc)" \
    && ctest --test-dir "$dir" --label-regex '^host$' --output-on-failure -j2
}
FUZZ_SECONDS=${TESSARY_FUZZ_SECONDS:-10}

# The end-to-end files side by side: every launch has its own Xvfb display,
# driver port, home and temp folder, so files never share state. Half the
# cores (at most 8) leaves room for what each window's engine runs itself.
E2E_CONCURRENCY=${TESSARY_E2E_CONCURRENCY:-$(( $(nproc) / 2 > 8 ? 8 : ( $(nproc) / 2 < 1 ? 1 : $(nproc) / 2 ) ))}

run_suite "build (warnings are errors)" build_tessary -DTESSARY_WARNINGS_AS_ERRORS=ON
cd "$ROOT"
run_suite "lint" bash scripts/lint.sh --lint
run_suite "format check" bash scripts/lint.sh --format
run_suite "host unit tests" ctest --test-dir "$BUILD_DIR" --output-on-failure -j2
run_suite "host unit tests, ASan+UBSan" sanitized_unit_tests
run_suite "fuzz runs (${FUZZ_SECONDS}s each)" bash scripts/fuzz.sh "$FUZZ_SECONDS"
run_suite "Windows cross-check (wine)" env TESSARY_WINDOWS_BUILD_DIR="${TESSARY_WINDOWS_BUILD_DIR:-$ROOT/build-windows}" \
  bash scripts/cross-check-windows.sh
run_suite "page tests" npx vitest run
run_suite "end-to-end tests ($E2E_CONCURRENCY at a time)" env TESSARY_BINARY="$BUILD_DIR/tessary" \
  node --test --test-concurrency="$E2E_CONCURRENCY" e2e/

echo "=== stage times ==="
printf '%s\n' "${timings[@]}"
echo "total ${SECONDS}s"
exit $status
