#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds the test tree and runs the whole suite in a private
# session (scripts/private-session.sh), so no test touches the real user's settings,
# keyring or Trash.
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
if [[ ! -f "$root/tests/e2e/node_modules/.package-lock.json" ||
      "$root/tests/e2e/package-lock.json" -nt "$root/tests/e2e/node_modules/.package-lock.json" ]]; then
  (cd "$root/tests/e2e" && npm ci --no-audit --no-fund --silent)
fi

exec "$root/scripts/private-session.sh" ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" "$@"
