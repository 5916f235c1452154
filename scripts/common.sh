# Shared by run-app.sh and test-all.sh: installs what a fresh Debian 12 machine
# lacks, then builds. Safe to run again; every step is skipped or quick when
# already done.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${TESSARY_BUILD_DIR:-$ROOT/build}

BUILD_PACKAGES=(g++ cmake make pkg-config libwebkit2gtk-4.1-dev nlohmann-json3-dev libbrotli-dev
  libicu-dev libgtest-dev libgmock-dev librsvg2-bin dpkg-dev nodejs npm)
RUN_PACKAGES=(libwebkit2gtk-4.1-0 xdg-utils xvfb xauth fonts-noto-color-emoji fonts-noto-cjk hunspell-en-us pandoc)
TEST_PACKAGES=(webkit2gtk-driver desktop-file-utils appstream librsvg2-bin libglib2.0-bin
  x11-utils imagemagick file clang clang-format libclang-rt-14-dev
  poppler-utils g++-mingw-w64-x86-64-posix wine wine64 libx11-dev libxext-dev)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_packages() {
  local missing=()
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
  done
  # Node.js from another source (e.g. nodesource) already provides npm.
  if command -v npm >/dev/null 2>&1; then
    local kept=()
    for package in "${missing[@]}"; do
      case "$package" in nodejs|npm) ;; *) kept+=("$package") ;; esac
    done
    missing=("${kept[@]}")
  fi
  if [ "${#missing[@]}" -gt 0 ]; then
    echo "Installing Debian packages: ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# Extra arguments go to CMake's configure step (test-all.sh turns warnings
# into errors with them).
build_tessary() {
  # Chained, so that a failure stops it also where `set -e` does not apply
  # (inside an `if`).
  cd "$ROOT" \
    && npm ci --no-audit --no-fund \
    && cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" \
    && cmake --build "$BUILD_DIR" -j"$(nproc)"
}
