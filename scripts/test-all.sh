#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Tessary and runs every test suite:
# the host's unit tests (CTest), the page's tests (Vitest) and the end-to-end
# tests that drive the real window under Xvfb (WebKitWebDriver).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
build_tessary

cd "$ROOT"
status=0
run_suite() {
  local name=$1; shift
  echo "=== $name ==="
  if "$@"; then echo "=== $name: passed ==="; else echo "=== $name: FAILED ==="; status=1; fi
}

run_suite "host unit tests" ctest --test-dir "$BUILD_DIR" --output-on-failure -j2
run_suite "page tests" npx vitest run
run_suite "end-to-end tests" env TESSARY_BINARY="$BUILD_DIR/tessary" \
  node --test --test-concurrency=1 e2e/
exit $status
