#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs one benchmark against its peer tool: scripts/bench.sh NAME [args...]
# NAME is a script bench/NAME.sh; it gets the Release build folder in $QUORVEL_BENCH_BUILD.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
name=${1:?usage: scripts/bench.sh NAME (one of: $(cd "$root/bench" && ls *.sh 2>/dev/null | sed 's/\.sh$//' | tr '\n' ' '))}
shift
[[ -f "$root/bench/$name.sh" ]] || { echo "bench.sh: no benchmark named $name" >&2; exit 2; }
"$root/scripts/install-deps.sh" ripgrep hyperfine libkf5syntaxhighlighting-tools
export QUORVEL_BENCH_BUILD="$root/build/release"
"$root/scripts/build.sh" "$QUORVEL_BENCH_BUILD" -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BUILD_TESTS=OFF -DQUORVEL_BUILD_BENCH=ON >/dev/null
exec bash "$root/bench/$name.sh" "$@"
