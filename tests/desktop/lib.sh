# Shared by the desktop tests: a scratch folder, failure reporting, values the
# build fixed, and installing without disturbing the build tree's manifest.
# Sourced by a test that has set BUILD (the build tree) and SOURCE (the sources).
set -euo pipefail

WORK=$(mktemp -d "${TMPDIR:-/tmp}/tessary-desktop.XXXXXX")
FAILURES=0
CLEANUPS=()

cleanup() {
  local step
  for step in "${CLEANUPS[@]}"; do eval "$step" || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

at_exit() { CLEANUPS+=("$1"); }

fail() {
  echo "FAIL: $*" >&2
  FAILURES=$((FAILURES + 1))
}

# expect_eq <what> <expected> <actual>
expect_eq() {
  if [ "$2" != "$3" ]; then fail "$1: expected [$2], got [$3]"; fi
}

finish() {
  if [ "$FAILURES" -ne 0 ]; then
    echo "$(basename "$0"): $FAILURES check(s) failed" >&2
    exit 1
  fi
  echo "$(basename "$0"): all checks passed"
}

need() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$(basename "$0"): '$tool' is not installed" >&2; exit 1; }
  done
}

# build_setting <NAME>: a value of the generated build_settings.h.
build_setting() {
  sed -n "s/^#define $1 \"\(.*\)\"\$/\1/p" "$BUILD/generated/build_settings.h"
}

# cache_value <NAME>: a value of the build tree's CMakeCache.txt.
cache_value() {
  sed -n "s/^$1:[A-Z]*=//p" "$BUILD/CMakeCache.txt"
}

PRODUCT=$(build_setting TESSARY_PRODUCT_NAME)
VERSION=$(build_setting TESSARY_VERSION)
APP_ID=$(build_setting TESSARY_IDENTIFIER)
BINARY="$BUILD/tessary"
[ -n "$APP_ID" ] && [ -n "$VERSION" ] || { echo "no build settings in $BUILD" >&2; exit 1; }

# Installing through the build tree (cmake --install, cpack) rewrites its
# install_manifest.txt; a developer's real install must stay uninstallable.
keep_manifest() {
  local manifest="$BUILD/install_manifest.txt"
  if [ -e "$manifest" ]; then
    cp -p "$manifest" "$WORK/install_manifest.kept"
    at_exit "cp -p '$WORK/install_manifest.kept' '$manifest'"
  else
    at_exit "rm -f '$manifest'"
  fi
}

# install_into <prefix>: cmake --install into <prefix>; its manifest is left in
# $WORK/install_manifest.txt.
install_into() {
  keep_manifest
  cmake --install "$BUILD" --prefix "$1" >"$WORK/install.log" 2>&1 || {
    cat "$WORK/install.log" >&2
    echo "cmake --install failed" >&2
    exit 1
  }
  cp "$BUILD/install_manifest.txt" "$WORK/install_manifest.txt"
}

# image_size <file>: "WIDTHxHEIGHT" of the first image in <file>.
image_size() {
  identify -format '%wx%h\n' "$1" 2>/dev/null | head -n 1
}
