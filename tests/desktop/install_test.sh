#!/usr/bin/env bash
# Installs the build into a temporary prefix (with a space in its name) and
# checks the layout a Linux desktop needs: the executable, a valid desktop entry
# that names the installed executable and the Markdown types, the icon at every
# hicolor size, valid AppStream metainfo; then that uninstalling removes it all.
# Usage: install_test.sh <build dir> <source dir>
set -euo pipefail
BUILD=$1 SOURCE=$2
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need cmake desktop-file-validate appstreamcli identify

prefix="$WORK/staging prefix"
install_into "$prefix"
share="$prefix/share"
desktop="$share/applications/$APP_ID.desktop"
metainfo="$share/metainfo/$APP_ID.metainfo.xml"

# --- the executable
[ -x "$prefix/bin/tessary" ] || fail "bin/tessary is not installed as an executable"
# It runs from there (no file of the build tree needed).
expect_eq "installed tessary --version" "$PRODUCT $VERSION" \
  "$(env -i PATH=/usr/bin:/bin HOME="$WORK" "$prefix/bin/tessary" --version 2>&1 || true)"

# --- the desktop entry
if [ -f "$desktop" ]; then
  if ! report=$(desktop-file-validate "$desktop" 2>&1) || grep -Eq 'error|warning' <<<"$report"; then
    fail "desktop-file-validate: $report"
  fi
  key() { sed -n "s/^$1=//p" "$desktop"; }
  expect_eq "Name" "$PRODUCT" "$(key Name)"
  expect_eq "Name[zh_TW]" "$PRODUCT" "$(key 'Name\[zh_TW\]')"
  for localized in GenericName 'GenericName\[zh_TW\]' Comment 'Comment\[zh_TW\]'; do
    [ -n "$(key "$localized")" ] || fail "the desktop entry has no $localized"
  done
  expect_eq "MimeType" "text/markdown;text/x-markdown;" "$(key MimeType)"
  expect_eq "Icon" "$APP_ID" "$(key Icon)"
  # The prefix has a space, so the program must be quoted; %f takes the file.
  expect_eq "Exec" "\"$prefix/bin/tessary\" %f" "$(key Exec)"
else
  fail "no desktop entry at share/applications/$APP_ID.desktop"
fi

# --- icons: every theme size, the scalable source, and the build-time names
for size in 16 24 32 48 64 128 256 512; do
  icon="$share/icons/hicolor/${size}x${size}/apps/$APP_ID.png"
  if [ -f "$icon" ]; then
    expect_eq "icon ${size}x${size}" "${size}x${size}" "$(image_size "$icon")"
  else
    fail "no hicolor icon at ${size}x${size}"
  fi
done
svg="$share/icons/hicolor/scalable/apps/$APP_ID.svg"
[ -f "$svg" ] && grep -q '<svg' "$svg" || fail "no scalable SVG icon"
while read -r name size; do
  if [ -f "$BUILD/icons/$name" ]; then
    expect_eq "build icon $name" "$size" "$(image_size "$BUILD/icons/$name")"
  else
    fail "the build made no icons/$name"
  fi
done <<'SIZES'
32x32.png 32x32
128x128.png 128x128
128x128@2x.png 256x256
SIZES
# The other platforms' formats exist only where the build found their tools.
if [ -n "$(cache_value TESSARY_MAGICK | grep -v NOTFOUND)" ]; then
  expect_eq "icons/icon.ico sizes" "16x16 24x24 32x32 48x48 64x64 128x128 256x256" \
    "$(identify -format '%wx%h ' "$BUILD/icons/icon.ico" 2>/dev/null | sed 's/ $//')"
fi
if [ -n "$(cache_value TESSARY_PNG2ICNS | grep -v NOTFOUND)" ]; then
  file -b "$BUILD/icons/icon.icns" 2>/dev/null | grep -q 'Mac OS X icon' || fail "icons/icon.icns is not an icns file"
fi
# The window's icon travels inside the executable's page bundle.
grep -q '"/app-icon.png"' "$BUILD/generated/bundle_data.cpp" || fail "the bundle has no /app-icon.png"

# --- metainfo
if [ -f "$metainfo" ]; then
  appstreamcli validate --no-net --explain "$metainfo" >"$WORK/validate.log" 2>&1 \
    || fail "appstreamcli validate: $(cat "$WORK/validate.log")"
  # The tree check also finds the desktop entry and icon the metainfo points at.
  appstreamcli validate-tree --no-net "$prefix" >"$WORK/validate-tree.log" 2>&1 \
    || fail "appstreamcli validate-tree: $(cat "$WORK/validate-tree.log")"
else
  fail "no metainfo at share/metainfo/$APP_ID.metainfo.xml"
fi

# --- uninstall removes every installed file
cmake -DMANIFEST="$WORK/install_manifest.txt" -P "$SOURCE/packaging/uninstall.cmake" >/dev/null
left=$(find "$prefix" -type f -o -type l)
[ -z "$left" ] || fail "uninstall left: $left"

finish
