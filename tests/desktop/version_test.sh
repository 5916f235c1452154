#!/usr/bin/env bash
# The product's version is set once, by project() in the top-level
# CMakeLists.txt; every place that shows or ships it must say the same: the
# executable, the page (APP_VERSION), the metainfo and the package.
# Usage: version_test.sh <build dir> <source dir>
set -euo pipefail
BUILD=$1 SOURCE=$2
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need node

project=$(cache_value CMAKE_PROJECT_VERSION)
[ -n "$project" ] || { echo "no project version in $BUILD/CMakeCache.txt" >&2; exit 1; }

# --- host
expect_eq "build_settings.h" "$project" "$VERSION"
if [ -x "$BINARY" ]; then
  expect_eq "tessary --version" "$PRODUCT $project" "$(env -i PATH="$PATH" HOME="$WORK" "$BINARY" --version 2>&1 || true)"
else
  fail "no executable at $BINARY"
fi

# --- page: what the page build defines, with the environment CMake gives it
# and, for a plain `npm run build` or vitest, without it.
for environment in "TESSARY_VERSION=$project" ""; do
  defined=$(cd "$SOURCE" && env -u TESSARY_VERSION $environment node --input-type=module -e '
    const { default: config } = await import(process.argv[1]);
    const resolved = typeof config === "function" ? await config({ command: "build", mode: "production" }) : config;
    console.log(JSON.parse(resolved.define.__APP_VERSION__));
  ' "$SOURCE/vite.config.js" 2>&1) || true
  expect_eq "page __APP_VERSION__ (${environment:-no environment})" "$project" "$defined"
done
for file in package.json package-lock.json; do
  expect_eq "$file version" "$project" "$(node -p "require('$SOURCE/$file').version" 2>&1)"
done
expect_eq "package-lock.json root package version" "$project" \
  "$(node -p "require('$SOURCE/package-lock.json').packages[''].version" 2>&1)"
# The page's own constant takes the build's value; a literal would drift.
while IFS= read -r line; do
  grep -Eq 'APP_VERSION\s*=\s*__APP_VERSION__\s*;?\s*$' <<<"${line#*:*:}" || fail "page sets APP_VERSION itself: $line"
done < <(grep -rnE --include='*.js' '\bAPP_VERSION\s*=[^=]' "$SOURCE/page" | grep -v '/page/tests/' || true)
# The built page carries the version as its constant's value.
main_script=$(ls "$BUILD"/page-dist/assets/index-*.js 2>/dev/null | head -n 1)
if [ -n "$main_script" ]; then
  grep -q "\"$project\"" "$main_script" || fail "the built page script has no \"$project\""
  ! grep -q '__APP_VERSION__' "$main_script" || fail "the built page script still names __APP_VERSION__"
else
  fail "no built page script in $BUILD/page-dist/assets"
fi

# --- metainfo: the newest release is this version.
metainfo="$BUILD/packaging/$APP_ID.metainfo.xml"
expect_eq "metainfo release" "$project" \
  "$(grep -o '<release [^>]*version="[^"]*"' "$metainfo" 2>/dev/null | head -n 1 | sed 's/.*version="\([^"]*\)"/\1/')"

# --- package: the version CPack writes into the .deb.
cpack_config="$BUILD/CPackConfig.cmake"
expect_eq "CPack package version" "$project" \
  "$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$cpack_config" 2>/dev/null)"
debian_version=$(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_VERSION "\(.*\)")$/\1/p' "$cpack_config" 2>/dev/null)
[ -z "$debian_version" ] || expect_eq "CPack Debian version" "$project" "$debian_version"

finish
