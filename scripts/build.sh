#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Configures and builds one build tree: scripts/build.sh DIR [cmake options...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; shift
name=${dir#"$root"/}
echo "build.sh: configuring and building $name"
# CMake's progress lines are noise when configuring works and the context of the error when it
# does not; its warnings and errors go to stderr and are always shown.
log=$(mktemp "${TMPDIR:-/tmp}/quorvel-cmake.XXXXXX")
trap 'rm -f "$log"' EXIT
if ! cmake -S "$root" -B "$dir" -G Ninja -Wno-dev "$@" >"$log"; then
  echo "build.sh: configuring $name failed; the last lines of CMake's output:" >&2
  tail -n 20 "$log" >&2
  exit 1
fi
cmake --build "$dir" -- -k 0 || { echo "build.sh: building $name failed (the compiler's errors are above)" >&2; exit 1; }
