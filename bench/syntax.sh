#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Syntax colouring speed against a peer highlighter on the same ~10 MB JavaScript file.
# Run through scripts/bench.sh syntax, which builds $QUORVEL_BENCH_BUILD and installs the peer.
#   bench/syntax.sh [MEGABYTES] [RUNS]
set -euo pipefail
build=${QUORVEL_BENCH_BUILD:?run through scripts/bench.sh syntax}
megabytes=${1:-10}
runs=${2:-5}
bench="$build/bench/SyntaxBench"

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-syntax-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
file="$work/sample.js"
"$bench" --generate "$file" "$megabytes"
lines=$(wc -l < "$file")

ours=$("$bench" "$file" "$runs")
echo "quorvel: $ours"
our_rate=$(sed -n 's/.*lines_per_s \([0-9.]*\).*/\1/p' <<<"$ours")

hyperfine --runs "$runs" --warmup 1 --style basic --export-json "$work/peer.json" \
  "kate-syntax-highlighter -s JavaScript -f ansi '$file' > /dev/null" >&2
peer_median=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][0]["median"])' "$work/peer.json")
peer_rate=$(python3 -c "print(f'{$lines / $peer_median:.0f}')")

echo "peer (kate-syntax-highlighter): lines $lines median_s $peer_median lines_per_s $peer_rate"
python3 -c "r = $our_rate / $peer_rate; print(f'ratio (quorvel / peer lines per second): {r:.2f}', '(goal >= 2)', 'OK' if r >= 2 else 'MISSED')"
