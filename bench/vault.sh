#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Scans a generated tree of 20,000 folders and files with FolderEntry::list and lists it with
# find(1) in the same run; then the main thread's share of an unchanged vault's poll and of an
# event storm. Run through scripts/bench.sh vault; RUNS (9) sets the repetitions, ITEMS the size.
set -euo pipefail
bench="${QUORVEL_BENCH_BUILD:?run through scripts/bench.sh vault}/bench/VaultBench"
runs=${RUNS:-9}
items=${ITEMS:-20000}
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-vault-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
"$bench" generate "$tree" "$items"
findCount=$(find "$tree" -not -path '*/.*' | wc -l) # also warms the cache for both
echo "tree: $items visible items (find lists $findCount with the root), $(find "$tree" -path '*/.*' | wc -l) hidden"

read -r listed inprocess inprocessCpu < <("$bench" scan "$tree" "runs=$runs")
hyperfine --style none --warmup 2 --runs "$runs" --export-json "$work/hyperfine.json" \
  -n find "find '$tree' -not -path '*/.*' | wc -l" \
  -n quorvel "'$bench' scan-once '$tree'" >/dev/null
python3 - "$work/hyperfine.json" "$inprocess" "$inprocessCpu" "$listed" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
wall = {name: r["median"] * 1000 for name, r in results.items()}
# hyperfine gives processor time as means only.
cpu = {name: (r["user"] + r["system"]) * 1000 for name, r in results.items()}
inprocess, inprocessCpu, listed = float(sys.argv[2]) * 1000, float(sys.argv[3]) * 1000, sys.argv[4]
print(f"W4 listed by FolderEntry::list   {listed:>8} items (unsupported files use budget but are not listed)")
print(f"W4 FolderEntry::list in process  {inprocess:8.1f} ms wall (median)  {inprocessCpu:8.1f} ms processor (median)")
print(f"W4 scan, whole process           {wall['quorvel']:8.1f} ms wall (median)  {cpu['quorvel']:8.1f} ms processor (mean, start-up included)")
print(f"W4 find | wc -l, whole process   {wall['find']:8.1f} ms wall (median)  {cpu['find']:8.1f} ms processor (mean)")
print(f"W4 in-process scan / find, wall       {inprocess / wall['find']:6.2f}x  (goal <= 2)")
print(f"W4 in-process scan / find, processor  {inprocessCpu / cpu['find']:6.2f}x  (the fairer figure on a busy machine)")
print(f"W4 whole-process scan / find, wall    {wall['quorvel'] / wall['find']:6.2f}x")
PY
"$bench" poll "$tree" 20 | awk '{printf "poll of an unchanged vault: %s passes after the first scan, %s onChange; main thread %s ms processor over %s ms (an idle loop: %s ms), %s ms per pass\n", $2, $4, $6, $12, $8, $10}'
mkdir -p "$work/storm"; "$bench" storm "$work/storm" 5000 | awk '{printf "event storm: %s files created, %s scans, %s onChange; main thread %s ms processor in all, longest stall %s ms\n", $2, $4, $6, $10, $8}'
