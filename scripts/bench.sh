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
# The benchmarks that run node get the same one as the end-to-end tests.
. "$root/scripts/node.sh"
use_node
export QUORVEL_BENCH_BUILD="$root/build/release"
# The build's progress would bury the benchmark's own output; its errors would not.
log=$(mktemp "${TMPDIR:-/tmp}/quorvel-bench-build.XXXXXX")
if ! "$root/scripts/build.sh" "$QUORVEL_BENCH_BUILD" -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BUILD_TESTS=OFF \
     -DQUORVEL_BUILD_BENCH=ON >"$log"; then
  grep -vE '^\[[0-9]+/[0-9]+\] ' "$log" | tail -n 40 >&2
  rm -f "$log"
  exit 1
fi
rm -f "$log"
exec bash "$root/bench/$name.sh" "$@"
