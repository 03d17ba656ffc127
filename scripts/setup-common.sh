# Shared by scripts/build and scripts/test: Debian packages and configure helpers.
# shellcheck shell=bash

VORN_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
VORN_PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache
  juce-modules-source nlohmann-json3-dev libeigen3-dev libfftw3-dev
  googletest libgtest-dev libbenchmark-dev
  libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev libfreetype-dev
  libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev libxtst-dev
  libxsimd-dev
  xvfb xauth openbox libxtst6 patch
)

vorn_install_packages() {
  local missing=()
  for p in "${VORN_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

vorn_jobs() {
  nproc 2>/dev/null || echo 2
}

# vorn_configure <build dir> [cmake args...]
vorn_configure() {
  local dir="$1"; shift
  cmake -S "$VORN_ROOT" -B "$dir" -G Ninja "$@"
}
