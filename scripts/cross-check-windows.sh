#!/usr/bin/env bash
# Cross-compiles the host's portable parts with mingw-w64 and runs their unit
# tests under wine: the whole core on its Windows platform layer
# (host/core/platform/*_windows.cpp), the bridge and URL rules, the
# configuration and the command line. It shows that nothing outside
# host/core/platform and host/shell/gtk assumes Linux, and that the Windows
# layer passes the core's own tests. CI runs it (scripts/test-all.sh); it
# needs the Debian packages g++-mingw-w64-x86-64-posix, wine and wine64
# (scripts/common.sh installs them). The wine prefix lives in the build folder
# and is made on first use, headless.
#   bash scripts/cross-check-windows.sh        # prints each test binary's result
set -uo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
OUT=${TESSARY_WINDOWS_BUILD_DIR:-$ROOT/build-windows}
CXX=${MINGW_CXX:-x86_64-w64-mingw32-g++-posix}
command -v "$CXX" >/dev/null || { echo "cross-check: $CXX not found (apt-get install g++-mingw-w64-x86-64-posix)" >&2; exit 2; }
WINE=${WINE:-$(command -v wine64 || command -v wine || true)}
[ -n "$WINE" ] || { echo "cross-check: wine not found (apt-get install wine wine64)" >&2; exit 2; }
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

# The same warnings as the Linux build, as errors: the Windows layer is
# compiled nowhere else.
FLAGS=(-std=c++20 -O1 -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Werror -isystem "$OUT/include"
  -isystem "$GTEST_SOURCE/googletest/include" -isystem "$GTEST_SOURCE/googlemock/include"
  -I"$ROOT/host/core" -I"$ROOT/host/core/platform" -I"$ROOT/host/tests/support" -I"$ROOT/host/config" -I"$ROOT/host/shell" -I"$ROOT/host"
  -I"$OUT/generated" -DTESSARY_SOURCE_DIR="\"$ROOT\"" -DTESSARY_BUILD_DIR="\"$OUT\"" -DTESSARY_PAGE_DIST="\"$OUT\"")

compile() {  # compile <source>: answers the object's path, rebuilt when it or a header it reads changed
  local object="$OUT/obj/$(echo "${1#$ROOT/}" | tr '/' '_').o"
  local stale=0 dependency
  if [ ! -f "$object" ] || [ ! -f "$object.d" ]; then
    stale=1
  else
    for dependency in $(sed -e 's/^[^:]*://' -e 's/\\$//' "$object.d"); do
      [ "$dependency" -nt "$object" ] && { stale=1; break; }
    done
  fi
  if [ "$stale" = 1 ]; then
    "$CXX" "${FLAGS[@]}" -MMD -MF "$object.d" -c "$1" -o "$object" || return 1
  fi
  echo "$object"
}

status=0
# Compiles the given sources at once, as many at a time as there are cores;
# the passes below then find each object up to date (and recompile, showing
# the errors, only what failed here).
compile_in_parallel() {
  local source
  for source in "$@"; do
    while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do wait -n; done
    compile "$source" >/dev/null 2>&1 &
  done
  wait
}

echo "--- googletest for Windows"
GTEST_SOURCES=("$GTEST_SOURCE/googletest/src/gtest-all.cc" "$GTEST_SOURCE/googlemock/src/gmock-all.cc"
  "$GTEST_SOURCE/googletest/src/gtest_main.cc")
GTEST_FLAGS=(-std=c++20 -O1 -isystem "$GTEST_SOURCE/googletest/include" -isystem "$GTEST_SOURCE/googlemock/include"
  -I"$GTEST_SOURCE/googletest" -I"$GTEST_SOURCE/googlemock")
(FLAGS=("${GTEST_FLAGS[@]}"); compile_in_parallel "${GTEST_SOURCES[@]}")
gtest_objects=()
for source in "${GTEST_SOURCES[@]}"; do
  object=$(FLAGS=("${GTEST_FLAGS[@]}"); compile "$source") || exit 1
  gtest_objects+=("$object")
done

# The core for Windows: every file of host/core, with platform/*_windows.cpp
# in place of *_linux.cpp. lower_case.cpp's ICU has no mingw-w64 build in
# Debian; platform/lower_case_windows.cpp stands in for it.
NOT_FOR_WINDOWS="lower_case.cpp"

# name | the code under test ("core" = the core above) | its tests | cases left out, with why
#
# The core tests not run here need POSIX itself: fork-run children, file
# modes, FIFOs and sockets, rlimits, inotify's move events, /proc
# (document_file, file_identity, file_watcher, save_kill, window_spawn).
CORE_TESTS="host/tests/core/text_and_paths_test.cpp host/tests/core/launch_args_test.cpp
  host/tests/core/commands_test.cpp host/tests/core/command_worker_test.cpp host/tests/core/draft_store_test.cpp
  host/tests/core/save_steps_test.cpp host/tests/core/platform_layer_test.cpp host/tests/core/dir_listing_test.cpp
  host/tests/core/history_store_test.cpp host/tests/core/image_embed_test.cpp"
CORE_TESTS=$(echo $CORE_TESTS)  # one line: each suite below is read as one
# Left out of core_tests, with why:
#  - the cases that make a symbolic link, which mingw-w64's
#    std::filesystem::create_symlink does not implement ("Function not
#    implemented"), so they cannot set up their fixture;
#  - a name that is not UTF-8 (byte 0xFF): Windows names are UTF-16, such a
#    file cannot exist there;
#  - listing "file.txt/x.md", whose system text is POSIX's ENOTDIR where
#    Windows reports the path as not found;
#  - a drafts folder whose place a file takes: the store names it with the
#    system's "\\" where the test's fixture joins with "/".
CORE_TESTS_LEFT_OUT="Dispatch.PathExistsAnswersWhetherTheNameIsTaken:Dispatch.PathExistsSeesTheFileReadAndWriteSee"
CORE_TESTS_LEFT_OUT+=":WriteMd.CreateNewNeverReplacesAnExistingName:DraftStore.ADraftThatCannotBeWrittenIsAnErrorNeverASilentLoss"
CORE_TESTS_LEFT_OUT+=":LaunchArgumentScan.PicksTheFirstExistingMdArgumentMadeAbsolute"
CORE_TESTS_LEFT_OUT+=":ListFolder.ChoosesTheFolderFromThePath:ListFolder.DecidesDirectoriesByFollowingLinks"
CORE_TESTS_LEFT_OUT+=":ListFolder.NamesThatAreNotTextTravelAsReversibleText:ListFolder.UnreadableFolderFailsWithTheBareSystemText"
SUITES=(
  "core_tests|core|$CORE_TESTS|$CORE_TESTS_LEFT_OUT"
  "config_tests|host/config/config.cpp host/config/capabilities.cpp|host/tests/config/config_test.cpp|"
  "shell_pure_tests|host/shell/bridge.cpp host/shell/page_urls.cpp host/shell/languages.cpp host/core/unicode_text.cpp host/core/path_parts.cpp host/config/config.cpp host/config/capabilities.cpp|host/tests/shell/bridge_test.cpp host/tests/shell/page_urls_test.cpp host/tests/shell/capabilities_test.cpp host/tests/shell/languages_test.cpp|"
  "cli_tests|host/cli_options.cpp host/config/config.cpp host/config/capabilities.cpp|host/tests/cli/cli_options_test.cpp|"
)
[ -n "${TESSARY_EXTRA_WINDOWS_SUITES:-}" ] && SUITES+=($TESSARY_EXTRA_WINDOWS_SUITES)

core_sources=()
for source in "$ROOT"/host/core/*.cpp "$ROOT"/host/core/platform/*_windows.cpp; do
  case " $NOT_FOR_WINDOWS " in *" $(basename "$source") "*) continue ;; esac
  core_sources+=("$source")
done
# Each source once: two compilers writing one object would clash.
declare -A seen=()
for source in "${core_sources[@]}"; do seen[$source]=1; done
suite_sources=()
for suite in "${SUITES[@]}"; do
  IFS='|' read -r _ code tests _ <<<"$suite"
  for source in $code $tests; do
    [ "$source" = core ] || [ ! -f "$ROOT/$source" ] || [ -n "${seen[$ROOT/$source]:-}" ] && continue
    seen[$ROOT/$source]=1
    suite_sources+=("$ROOT/$source")
  done
done
compile_in_parallel "${core_sources[@]}" "${suite_sources[@]}"

echo "--- core on its Windows platform layer (compile)"
core_status="compiles"
core_objects=()
for source in "${core_sources[@]}"; do
  if object=$(compile "$source"); then echo "ok   ${source#$ROOT/}"; core_objects+=("$object")
  else echo "FAIL ${source#$ROOT/}"; core_status="does not compile"; status=1; fi
done

# A fresh prefix is made once (wineboot) before the first test binary, with
# no display: nothing here opens a window.
export WINEDEBUG=-all WINEPREFIX=${WINEPREFIX:-$OUT/wine} WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "--- making the wine prefix $WINEPREFIX"
  started=$SECONDS
  timeout 300 "$WINE" wineboot --init >"$OUT/wineboot.log" 2>&1 || { tail -n 20 "$OUT/wineboot.log"; exit 1; }
  timeout 120 "${WINESERVER:-wineserver}" -w 2>/dev/null || true
  echo "(wineboot took $((SECONDS - started))s)"
fi

summary=("core on Windows: $core_status (left out: $NOT_FOR_WINDOWS)")
for suite in "${SUITES[@]}"; do
  IFS='|' read -r name code tests left_out <<<"$suite"
  echo "--- $name"
  objects=()
  if [ "$code" = core ]; then
    objects+=("${core_objects[@]}")
    code=""
  fi
  for source in $code $tests; do
    [ -f "$ROOT/$source" ] || { echo "(no $source in this tree: left out)"; continue; }
    object=$(compile "$ROOT/$source") || { summary+=("$name: does not compile ($source)"); status=1; continue 2; }
    objects+=("$object")
  done
  if ! "$CXX" -static -o "$OUT/$name.exe" "${objects[@]}" "${gtest_objects[@]}" -lshell32 2>"$OUT/$name.link.log"; then
    tail -n 20 "$OUT/$name.link.log"
    summary+=("$name: does not link")
    status=1
    continue
  fi
  filter=()
  [ -n "$left_out" ] && filter=(--gtest_filter="-$left_out")
  if timeout 600 "$WINE" "$OUT/$name.exe" --gtest_brief=1 "${filter[@]}" >"$OUT/$name.log" 2>&1; then
    # The last lines: a spawned child (the spawn case) prints its own first.
    summary+=("$name: $(grep -E '^\[  PASSED  \]' "$OUT/$name.log" | tail -n 1)$(grep -E '^\[  SKIPPED \]' "$OUT/$name.log" | tail -n 1 | sed 's/^/, /')${left_out:+ (left out: $left_out)}")
  else
    grep -E '^\[  FAILED  \]|Failure|error' "$OUT/$name.log" | head -n 30
    summary+=("$name: FAILED ($(grep -cE '^\[  FAILED  \] [A-Za-z]' "$OUT/$name.log") failing; log $OUT/$name.log)")
    status=1
  fi
done
echo "=== cross-check under wine"
printf '%s\n' "${summary[@]}"
exit $status
