#!/usr/bin/env bash
# Builds the .deb with CPack and checks what a clean Debian machine would get:
# the version, run-time (never development) dependencies, the files of the
# menu entry and association under /usr, and valid desktop and AppStream data.
# Usage: package_test.sh <build dir> <source dir>
set -euo pipefail
BUILD=$1 SOURCE=$2
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need cpack dpkg-deb desktop-file-validate appstreamcli

keep_manifest
cpack --config "$BUILD/CPackConfig.cmake" -B "$WORK/package" >"$WORK/cpack.log" 2>&1 \
  || { cat "$WORK/cpack.log" >&2; echo "cpack failed" >&2; exit 1; }
deb=$(ls "$WORK"/package/*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { echo "cpack made no .deb" >&2; exit 1; }

field() { dpkg-deb -f "$deb" "$1"; }
expect_eq "Package" "tessary" "$(field Package)"
expect_eq "Version" "$(cache_value CMAKE_PROJECT_VERSION)" "$(field Version)"
depends=$(field Depends)
for needed in libwebkit2gtk-4.1-0 xdg-utils; do
  grep -Eq "(^|, )$needed( |,|$)" <<<"$depends" || fail "Depends lacks $needed: $depends"
done
! grep -Eq -- '-dev( |,|$)' <<<"$depends" || fail "Depends names a development package: $depends"

dpkg-deb -c "$deb" | awk '{print $1, $NF}' >"$WORK/contents"
expect_file() {
  local mode=$1 path=$2
  grep -qxF -- "$mode ./usr/$path" "$WORK/contents" || fail "the package has no $mode usr/$path"
}
expect_file -rwxr-xr-x bin/tessary
expect_file -rw-r--r-- "share/applications/$APP_ID.desktop"
expect_file -rw-r--r-- "share/metainfo/$APP_ID.metainfo.xml"
expect_file -rw-r--r-- "share/icons/hicolor/scalable/apps/$APP_ID.svg"
for size in 16 24 32 48 64 128 256 512; do
  expect_file -rw-r--r-- "share/icons/hicolor/${size}x${size}/apps/$APP_ID.png"
done
# Only the application's own files: no build or development leftovers.
unexpected=$(awk '$1 !~ /^d/ {print $2}' "$WORK/contents" \
  | grep -Ev "^\./usr/(bin/tessary|share/(applications|metainfo)/$APP_ID\.|share/icons/hicolor/)" || true)
[ -z "$unexpected" ] || fail "the package has unexpected files: $unexpected"

root="$WORK/root"
dpkg-deb -x "$deb" "$root"
desktop="$root/usr/share/applications/$APP_ID.desktop"
expect_eq "Exec" "/usr/bin/tessary %f" "$(sed -n 's/^Exec=//p' "$desktop")"
if ! report=$(desktop-file-validate "$desktop" 2>&1) || grep -Eq 'error|warning' <<<"$report"; then
  fail "desktop-file-validate: $report"
fi
appstreamcli validate-tree --no-net "$root" >"$WORK/validate.log" 2>&1 \
  || fail "appstreamcli validate-tree: $(cat "$WORK/validate.log")"
# The packaged executable is the build's, stripped of its debugging data.
file -b "$root/usr/bin/tessary" | grep -q ', stripped' || fail "usr/bin/tessary is not stripped"

finish
