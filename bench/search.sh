#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Counts matches in ~200 MB of source-like text with SearchQuery::count and with ripgrep, and prints
# medians and ratios, and the same counts over the text storage. Run through scripts/bench.sh search
# (it builds $QUORVEL_BENCH_BUILD).
set -euo pipefail
bench="${QUORVEL_BENCH_BUILD:?run through scripts/bench.sh search}/bench/SearchBench"
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-search-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
file="$work/source.txt"
"$bench" generate "$file" "${SEARCH_BENCH_MB:-200}"
cat "$file" >/dev/null # warm the page cache for both tools
echo "text: $(du -m "$file" | cut -f1) MB, $(wc -l <"$file") lines"

# name | our options | rg options | pattern | goal ratio
cases=(
  "W1 literal, case-sensitive|||resume|2"
  "W1 literal, ignoring case|ignore-case|-i|resume|2"
  "W2 regex with a required literal|regex||[A-Z]+_RESUME|10"
)
printf '%-34s %12s %12s %10s %10s %7s %5s %11s %9s\n' workload "our count" "rg count" "ours ms" "rg ms" ratio goal "storage ms" "/ string"
for c in "${cases[@]}"; do
  IFS='|' read -r name ours rgopts pattern goal <<<"$c"
  read -r ourCount ourSeconds < <("$bench" count "$file" "$pattern" $ours runs=5)
  read -r storedCount storedSeconds < <("$bench" count "$file" "$pattern" $ours snapshot runs=5)
  fixed=-F; [[ "$ours" == *regex* ]] && fixed=
  rgCount=$(rg --count-matches $fixed $rgopts -- "$pattern" "$file")
  hyperfine --style none --warmup 1 --runs 5 --export-json "$work/rg.json" \
    "rg --count-matches $fixed $rgopts -- '$pattern' '$file'" >/dev/null 2>&1
  rgSeconds=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][0]["median"])' "$work/rg.json")
  printf '%-34s %12s %12s %10.1f %10.1f %7.2f %5s %11.1f %9.2f\n' "$name" "$ourCount" "$rgCount" \
    "$(echo "$ourSeconds*1000" | bc -l)" "$(echo "$rgSeconds*1000" | bc -l)" "$(echo "$ourSeconds/$rgSeconds" | bc -l)" "$goal" \
    "$(echo "$storedSeconds*1000" | bc -l)" "$(echo "$storedSeconds/$ourSeconds" | bc -l)"
  [[ "$ourCount" == "$rgCount" ]] || echo "  counts differ: see the notes on match semantics in SearchBench.cpp"
  [[ "$ourCount" == "$storedCount" ]] || echo "  the count over the storage differs: $storedCount"
done
echo "ours: median of 5 runs of SearchQuery::count on the decoded text (reading and decoding not included);"
echo "storage: the same over the text storage's chunks, set against ours;"
echo "rg: median of 5 whole runs by hyperfine (reading the cached file included)."
