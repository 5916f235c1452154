#!/usr/bin/env bash
# Cross-compiles the portable part of the host (the core without its Linux
# platform code, the bridge and URL rules, the configuration, the command
# line) with mingw-w64 and runs their unit tests under wine. It shows that
# nothing outside host/core/platform/linux and host/shell/gtk assumes Linux.
# Not part of CI. Needs the Debian packages mingw-w64 and wine:
#   sudo apt-get install mingw-w64 wine
#   bash scripts/cross-check-windows.sh        # prints each test binary's result
set -uo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
OUT=${TESSARY_WINDOWS_BUILD_DIR:-$ROOT/build-windows}
CXX=${MINGW_CXX:-x86_64-w64-mingw32-g++-posix}
command -v "$CXX" >/dev/null || { echo "cross-check: $CXX not found (apt-get install mingw-w64)" >&2; exit 2; }
command -v wine >/dev/null || { echo "cross-check: wine not found (apt-get install wine)" >&2; exit 2; }
GTEST_SOURCE=/usr/src/googletest
[ -d "$GTEST_SOURCE" ] || { echo "cross-check: $GTEST_SOURCE not found (apt-get install googletest)" >&2; exit 2; }
mkdir -p "$OUT/include" "$OUT/generated" "$OUT/obj"

# nlohmann/json is header-only; give the cross compiler that folder alone,
# never the host's /usr/include.
ln -sfn /usr/include/nlohmann "$OUT/include/nlohmann"
version=$(sed -n 's/^project(Tessary VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")
IFS=. read -r major minor patch <<<"$version"
sed -e "s|@TESSARY_PRODUCT_NAME@|Tessary|" -e "s|@PROJECT_VERSION@|$version|" \
    -e "s|@PROJECT_VERSION_MAJOR@|$major|" -e "s|@PROJECT_VERSION_MINOR@|$minor|" -e "s|@PROJECT_VERSION_PATCH@|$patch|" \
    -e "s|@TESSARY_IDENTIFIER@|io.github.tessary_app.Tessary|" \
    -e "s|@TESSARY_UPDATE_ENDPOINT@|https://api.github.com/repos/tessary-app/tessary/releases/latest|" \
    -e "s|@TESSARY_PROJECT_PAGE@|https://github.com/tessary-app/tessary|" \
    "$ROOT/host/config/build_settings.h.in" >"$OUT/generated/build_settings.h"

FLAGS=(-std=c++20 -O1 -Wall -Wextra -isystem "$OUT/include"
  -isystem "$GTEST_SOURCE/googletest/include" -isystem "$GTEST_SOURCE/googlemock/include"
  -I"$ROOT/host/core" -I"$ROOT/host/core/platform" -I"$ROOT/host/config" -I"$ROOT/host/shell" -I"$ROOT/host"
  -I"$OUT/generated" -DTESSARY_SOURCE_DIR="\"$ROOT\"" -DTESSARY_BUILD_DIR="\"$OUT\"" -DTESSARY_PAGE_DIST="\"$OUT\"")

compile() {  # compile <source>: answers the object's path, built once
  local object="$OUT/obj/$(echo "${1#$ROOT/}" | tr '/' '_').o"
  if [ ! -f "$object" ] || [ "$1" -nt "$object" ]; then
    "$CXX" "${FLAGS[@]}" -c "$1" -o "$object" || return 1
  fi
  echo "$object"
}

status=0
echo "--- googletest for Windows"
gtest_objects=()
for source in "$GTEST_SOURCE/googletest/src/gtest-all.cc" "$GTEST_SOURCE/googlemock/src/gmock-all.cc" \
              "$GTEST_SOURCE/googletest/src/gtest_main.cc"; do
  object=$(FLAGS+=(-I"$GTEST_SOURCE/googletest" -I"$GTEST_SOURCE/googlemock"); compile "$source") || exit 1
  gtest_objects+=("$object")
done

# The portable core compiles for Windows: every file of host/core outside
# platform/ except document_file.cpp (still to move behind it) and
# lower_case.cpp, whose ICU has no mingw-w64 build in Debian (a Windows build
# takes ICU from the system). The core's own tests need a Windows platform
# layer (temporary folders, child processes) and are not run here.
NOT_YET_PORTABLE="document_file.cpp lower_case.cpp"
echo "--- portable core (compile only)"
portable_status="compiles"
for source in "$ROOT"/host/core/*.cpp; do
  case " $NOT_YET_PORTABLE " in *" $(basename "$source") "*) continue ;; esac
  if compile "$source" >/dev/null; then echo "ok   ${source#$ROOT/}"
  else echo "FAIL ${source#$ROOT/}"; portable_status="does not compile"; status=1; fi
done

# name | the code under test | its tests
SUITES=(
  "config_tests|host/config/config.cpp host/config/capabilities.cpp|host/tests/config/config_test.cpp"
  "shell_pure_tests|host/shell/bridge.cpp host/shell/page_urls.cpp host/shell/languages.cpp host/core/unicode_text.cpp host/core/path_parts.cpp host/config/config.cpp host/config/capabilities.cpp|host/tests/shell/bridge_test.cpp host/tests/shell/page_urls_test.cpp host/tests/shell/capabilities_test.cpp host/tests/shell/languages_test.cpp"
  "cli_tests|host/cli_options.cpp host/config/config.cpp host/config/capabilities.cpp|host/tests/cli/cli_options_test.cpp"
)
[ -n "${TESSARY_EXTRA_WINDOWS_SUITES:-}" ] && SUITES+=($TESSARY_EXTRA_WINDOWS_SUITES)

export WINEDEBUG=-all WINEPREFIX=${WINEPREFIX:-$OUT/wine}
summary=("portable core: $portable_status (left out: $NOT_YET_PORTABLE)")
for suite in "${SUITES[@]}"; do
  IFS='|' read -r name code tests <<<"$suite"
  echo "--- $name"
  objects=()
  for source in $code $tests; do
    [ -f "$ROOT/$source" ] || { echo "(no $source in this tree: left out)"; continue; }
    object=$(compile "$ROOT/$source") || { summary+=("$name: does not compile ($source)"); status=1; continue 2; }
    objects+=("$object")
  done
  if ! "$CXX" -static -o "$OUT/$name.exe" "${objects[@]}" "${gtest_objects[@]}" 2>"$OUT/$name.link.log"; then
    tail -n 20 "$OUT/$name.link.log"
    summary+=("$name: does not link")
    status=1
    continue
  fi
  if wine "$OUT/$name.exe" --gtest_brief=1 >"$OUT/$name.log" 2>&1; then
    summary+=("$name: $(grep -E '^\[  PASSED  \]' "$OUT/$name.log" | head -n 1)")
  else
    grep -E '^\[  FAILED  \]|Failure|error' "$OUT/$name.log" | head -n 30
    summary+=("$name: FAILED ($(grep -cE '^\[  FAILED  \] [A-Za-z]' "$OUT/$name.log") failing; log $OUT/$name.log)")
    status=1
  fi
done
echo "=== cross-check under wine"
printf '%s\n' "${summary[@]}"
exit $status
