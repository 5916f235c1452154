#!/usr/bin/env bash
# The command line from a terminal: --help and --version answer on standard
# output and exit 0 without opening a window, with or without a display; any
# other start without a display ends with the fatal error, not a crash or a hang.
# Usage: cli_test.sh <build dir> <source dir>
set -euo pipefail
BUILD=$1 SOURCE=$2
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need timeout
[ -x "$BINARY" ] || { echo "no executable at $BINARY" >&2; exit 1; }

mkdir -p "$WORK/home"
# A terminal with no graphical session at all.
headless() {
  env -i PATH="$PATH" HOME="$WORK/home" LANG=C.UTF-8 timeout 30 "$BINARY" "$@"
}

# run_case <name> <expected status> <stdout check> <args...>
#   stdout check: "=TEXT" exact, "~REGEX" extended regex, "" anything.
run_case() {
  local name=$1 expected=$2 check=$3 status=0
  shift 3
  headless "$@" >"$WORK/out" 2>"$WORK/err" || status=$?
  expect_eq "$name: exit status" "$expected" "$status"
  case "$check" in
    =*) expect_eq "$name: output" "${check#=}" "$(cat "$WORK/out")" ;;
    ~*) grep -Eq -- "${check#\~}" "$WORK/out" || fail "$name: output does not match ${check#\~}: $(cat "$WORK/out")" ;;
  esac
  if [ "$expected" = 0 ] && [ -s "$WORK/err" ]; then
    fail "$name: wrote to standard error: $(cat "$WORK/err")"
  fi
}

run_case "--version" 0 "=$PRODUCT $VERSION" --version
run_case "--version after a document" 0 "=$PRODUCT $VERSION" notes.md --version
run_case "--help" 0 "~^Usage: tessary " --help
for part in 'DOCUMENT' '--edit' '--zoom=FACTOR'; do
  grep -q -- "$part" "$WORK/out" || fail "--help does not mention $part"
done
run_case "--help with start options" 0 "~^Usage: tessary " --edit --zoom=2 --help

# With a display the answer must not wait for a window either: a window would
# keep the process alive until the timeout.
if command -v xvfb-run >/dev/null 2>&1; then
  status=0
  xvfb-run -a env HOME="$WORK/home" timeout 30 "$BINARY" --version >"$WORK/out" 2>"$WORK/err" || status=$?
  expect_eq "--version with a display: exit status" 0 "$status"
  expect_eq "--version with a display: output" "$PRODUCT $VERSION" "$(cat "$WORK/out")"
else
  fail "xvfb-run is not installed (Debian: xvfb)"
fi

# No display: a fatal error that says the application could not be built.
# Arguments that are not documents change nothing about that.
for args in "" "--bogus" "--HELP missing.md --zoom=abc"; do
  status=0
  # shellcheck disable=SC2086  # the arguments are split on purpose
  headless $args >"$WORK/out" 2>"$WORK/err" || status=$?
  if [ "$status" = 0 ]; then
    fail "no display, args [$args]: exited 0"
  elif [ "$status" = 124 ]; then
    fail "no display, args [$args]: still running after 30 s"
  elif [ "$status" -ge 128 ]; then
    fail "no display, args [$args]: killed by signal $((status - 128)): $(cat "$WORK/err")"
  fi
  grep -qi 'could not be built' "$WORK/err" \
    || fail "no display, args [$args]: no fatal error on standard error: $(cat "$WORK/err")"
done

finish
