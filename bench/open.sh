#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# An editor tab against a bare QPlainTextEdit on the same files, each case in a process of its own:
# a 100 MB file of short lines (first paint, memory, typing at the start, middle and end, paging,
# scrolling, going to a line, finding, replacing everything and undoing it), a 1 GB file (the
# editor only), one 10 MB line with and without wrap, and a small file (typing and colouring);
# then scrolling with wrap and line numbers, and the Markdown preview of a 1 MB Markdown file.
# Run through scripts/bench.sh open. Settings (defaults in brackets):
#   MB (100) the large file's size; RUNS (1) repetitions of each large case (medians shown);
#   GB (1) also opens a 1 GB file when set to 1 and at least 8 GB of memory is available;
#   PRESSES (50) timed presses of each key; LINE_MB (10) the long line's size; LINE_PRESSES (2,
#   as a QPlainTextEdit takes seconds a key there); SMALL_LINES (1000) and SMALL_RUNS (5) for the
#   small file; MD_KB (1000) the Markdown file's size and MD_RUNS (5) the previews timed;
#   KEEP names a folder to keep every run's raw figures in.
set -euo pipefail
build=${QUORVEL_BENCH_BUILD:?run through scripts/bench.sh open}
bench="$build/bench/OpenBench"
here=$(cd "$(dirname "$0")" && pwd)
runs=${RUNS:-1}
presses=${PRESSES:-50}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-open.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export QT_QPA_PLATFORM=offscreen
mkdir "$scratch/out"

# case_runs NAME REPEATS OpenBench-arguments...: the output of run i goes to out/NAME.i; a run that
# fails (out of memory, say) leaves an empty file and the table says so.
case_runs() {
  local name=$1 repeats=$2 i
  shift 2
  for ((i = 0; i < repeats; i++)); do
    "$bench" "$@" > "$scratch/out/$name.$i" 2> "$scratch/out/$name.$i.err" ||
      { echo "$name: run $i failed: $(tail -n 1 "$scratch/out/$name.$i.err")" >&2; : > "$scratch/out/$name.$i"; }
  done
}

large="$scratch/large.txt"
"$bench" --generate "$large" "${MB:-100}"
echo "large file: $(stat -c %s "$large") bytes, $(wc -l < "$large") lines; each case runs $runs time(s)" >&2
for mode in editor plain; do
  flag=(); [[ $mode == plain ]] && flag=(--plain)
  case_runs "open.$mode" "$runs" open "$large" --presses 10 "${flag[@]}"
  case_runs "edit.$mode" "$runs" edit "$large" --presses "$presses" "${flag[@]}"
done
size_large=$(stat -c %s "$large")
rm -f "$large"

size_huge=0
if [[ ${GB:-1} == 1 ]]; then
  available=$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo)
  if ((available < 8 * 1024 * 1024)); then
    echo "1 GB file skipped: $((available / 1024)) MiB of memory available, 8 GiB needed" >&2
  else
    huge="$scratch/huge.txt"
    "$bench" --generate "$huge" 1000
    size_huge=$(stat -c %s "$huge")
    # Capped below what is free, so running out of memory fails this case and nothing else.
    cap=$((available - 1024 * 1024))
    echo "1 GB file: the editor may use $((cap / 1024 / 1024)) GiB of address space" >&2
    (ulimit -v "$cap"; case_runs "huge.editor" "$runs" open "$huge" --presses 10)
    rm -f "$huge"
  fi
fi

line="$scratch/line.json"
"$bench" --generate-line "$line" "${LINE_MB:-10}"
for mode in editor plain; do
  flag=(); [[ $mode == plain ]] && flag=(--plain)
  case_runs "line.$mode" "$runs" line "$line" --presses "${LINE_PRESSES:-2}" "${flag[@]}"
  case_runs "wrap.$mode" "$runs" line "$line" --wrap --presses "${LINE_PRESSES:-2}" "${flag[@]}"
done
size_line=$(stat -c %s "$line")

"$bench" --generate-code "$scratch/small.js" "${SMALL_LINES:-1000}"
cp "$scratch/small.js" "$scratch/small.swift"
case_runs "small.editor" "${SMALL_RUNS:-5}" small "$scratch/small.js" --presses "$presses"
case_runs "small.plain" "${SMALL_RUNS:-5}" small "$scratch/small.js" --presses "$presses" --plain
case_runs "swift.editor" "${SMALL_RUNS:-5}" small "$scratch/small.swift" --presses 1

if [[ -n ${KEEP:-} ]]; then mkdir -p "$KEEP" && cp "$scratch"/out/* "$KEEP"/; fi
python3 "$here/open-table.py" "$scratch/out" "$here/open-before.txt" "$size_large" "$size_huge" "$size_line"

# Scrolling with soft wrap and line numbers on: one frame, page by page through 10,000 lines.
lines="$scratch/lines.txt"
python3 - "$lines" <<'PY'
import sys
words = "let value return function the quick brown fox jumps over the lazy dog".split()
with open(sys.argv[1], "w") as out:
    for i in range(10000):
        out.write(" ".join(words[(i + k) % len(words)] for k in range(5 + (i * 7) % 40)) + "\n")
PY
"$build/bench/ScrollBench" "$lines" > "$scratch/scroll.editor"
"$build/bench/ScrollBench" "$lines" --plain > "$scratch/scroll.plain"
python3 - "$scratch" <<'PY'
import sys
load = lambda name: dict((k, float(v)) for k, v in (l.split() for l in open(f"{sys.argv[1]}/scroll.{name}")))
ed, pl = load("editor"), load("plain")
print(f"scroll frame, 10,000 lines, wrap and line numbers on ({int(ed['frames'])} pages)")
for key, label in [("frame_median_ms", "median (ms)"), ("frame_p99_ms", "p99 (ms)"), ("frame_max_ms", "longest (ms)")]:
    print(f"  {label:14} editor {ed[key]:7.2f}   QPlainTextEdit {pl[key]:7.2f}   ratio {ed[key] / pl[key] if pl[key] else float('nan'):5.2f}")
print("  goal: a frame with the ruler <= 16 ms")
PY

# The preview of a Markdown file after one changed character: from the change to the page shown
# (0.18 s of that is the pause the preview waits for), and the longest the main thread went
# without turning its event loop meanwhile.
markdown="$scratch/large.md"
"$build/bench/MarkdownPaneBench" --generate "$markdown" "${MD_KB:-1000}"
# Chromium will not start its sandbox as root.
if [[ $EUID -eq 0 ]]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu "$build/bench/MarkdownPaneBench" "$markdown" "${MD_RUNS:-5}" \
  2>/dev/null > "$scratch/markdown"
python3 - "$scratch/markdown" <<'PY'
import sys
m = dict((k, float(v)) for k, v in (l.split() for l in open(sys.argv[1])))
print(f"\nMarkdown preview: {m['source_bytes'] / 1e6:.2f} MB source, {m['page_bytes'] / 1e6:.2f} MB page (median of the runs)")
print(f"building the page (on its own)     {m['html_ms']:8.1f} ms")
print(f"last change to page handed over    {m['handed_ms']:8.1f} ms (0.18 s pause included)")
print(f"last change to page shown          {m['shown_ms']:8.1f} ms")
print(f"longest gap in the main event loop {m['longest_stall_ms']:8.2f} ms (goal <= 16; waits for a core included)")
print(f"longest main-thread work in a gap  {m['longest_busy_ms']:8.2f} ms")
PY
