#!/usr/bin/env bash
# Checks the tree's lint and layout.
#   scripts/lint.sh            both checks
#   scripts/lint.sh --lint     ESLint over the page, its tests, e2e, bench and the build config
#   scripts/lint.sh --format   clang-format over the host, Prettier over the JavaScript, CSS and HTML
#   scripts/lint.sh --fix      rewrite files instead of checking them (with or without the above)
# Exits non-zero on the first kind of finding it reports; a missing tool is a failure,
# not a skip, so CI cannot pass without having checked.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"

lint=0 format=0 fix=0
for argument in "$@"; do
  case "$argument" in
    --lint) lint=1 ;;
    --format) format=1 ;;
    --fix) fix=1 ;;
    -h|--help) sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "lint.sh: unknown option $argument" >&2; exit 2 ;;
  esac
done
if [ "$lint" -eq 0 ] && [ "$format" -eq 0 ]; then lint=1 format=1; fi

status=0
if [ "$lint" -eq 1 ]; then
  echo "--- ESLint"
  if [ "$fix" -eq 1 ]; then npx --no-install eslint --fix . || status=1
  else npx --no-install eslint --max-warnings=0 . || status=1; fi
fi

if [ "$format" -eq 1 ]; then
  echo "--- clang-format"
  mapfile -t host_sources < <(git ls-files -- 'host/*.cpp' 'host/*.h' 'bench/*.cpp' 'e2e/support/*.c')
  if [ "$fix" -eq 1 ]; then clang-format -i "${host_sources[@]}" || status=1
  else clang-format --dry-run -Werror "${host_sources[@]}" || status=1; fi
  echo "--- Prettier"
  if [ "$fix" -eq 1 ]; then npx --no-install prettier --log-level warn --write . || status=1
  else npx --no-install prettier --check --log-level warn . || status=1; fi
fi
exit $status
