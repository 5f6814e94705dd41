#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs whatever is missing of the packages the editor builds and tests with.
# Idempotent and silent when everything is present.
set -euo pipefail

packages=(
  qt6-base-dev qt6-webengine-dev qt6-svg-dev libqt6svg6 qt6-image-formats-plugins
  libboost-dev libicu-dev libcmark-gfm-dev libcmark-gfm-extensions-dev
  nlohmann-json3-dev libsecret-1-dev libsecret-tools libzip-dev zipcmp zipmerge ziptool
  libplist-dev libssl-dev gnome-keyring dbus dbus-x11 xvfb xauth
  ninja-build libgtest-dev libgmock-dev libbenchmark-dev shared-mime-info
  cmake g++ pkg-config
)
# Extra packages a caller may ask for (the benchmark script adds its peer tools).
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)

[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null 2>&1 || { echo "install-deps: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo=(sudo)
fi
echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq >/dev/null
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
