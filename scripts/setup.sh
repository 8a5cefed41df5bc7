#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the local demo need, then makes the
# local test certificates. Run as root on Debian 12. Safe to run again.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates curl
  libgtk-3-dev libwebkit2gtk-4.1-dev libcurl4-openssl-dev libsodium-dev nlohmann-json3-dev
  libarchive-dev zlib1g-dev libnotify-dev libidn2-dev libssl-dev libcpp-httplib-dev libxrandr-dev libx11-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang-16 libclang-rt-16-dev
  xvfb xauth openbox xdotool wmctrl x11-utils x11-xserver-utils dbus-x11 dunst minisign openssl
  desktop-file-utils
  at-spi2-core libatspi2.0-dev
  python3 nodejs procps
)

# One question to the package database for all of them; only what is missing goes to apt-get.
installed=$(dpkg-query -W -f='${Package}:${Status}\n' "${packages[@]}" 2>/dev/null \
  | sed -n 's/^\([^:]*\).*:install ok installed$/\1/p' || true)
missing=()
for p in "${packages[@]}"; do
  grep -qxF -- "$p" <<<"$installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

"$here/scripts/make-test-certs.sh"
