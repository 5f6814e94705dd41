#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds the test tree and runs the whole suite in a
# private session: its own D-Bus session bus, an unlocked keyring and a throw-away
# home, so no test touches the real user's settings, keyring or Trash.
#   scripts/test.sh               the ordinary suite (build/test)
#   scripts/test.sh --sanitize    the same under AddressSanitizer and UBSan (build/asan)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

dir="$root/build/test"
opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [[ "${1:-}" == "--sanitize" ]]; then
  dir="$root/build/asan"
  opts=(-DCMAKE_BUILD_TYPE=Debug -DQUORVEL_SANITIZE=address,undefined)
  shift
fi
"$root/scripts/build.sh" "$dir" "${opts[@]}"
# The end-to-end tests' packages, pinned by tests/e2e/package-lock.json.
if [[ ! -d "$root/tests/e2e/node_modules" ]]; then
  (cd "$root/tests/e2e" && npm ci --no-audit --no-fund --silent)
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/config" "$scratch/data" "$scratch/runtime"
chmod 700 "$scratch/runtime"
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
       XDG_RUNTIME_DIR="$scratch/runtime" QT_QPA_PLATFORM=offscreen \
       QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu
unset DBUS_SESSION_BUS_ADDRESS

exec dbus-run-session -- "$root/scripts/test-session.sh" "$dir" "$@"
