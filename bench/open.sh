#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Opening a 100 MB text file into an editor tab against a bare QPlainTextEdit on the same text,
# then the Markdown preview of a 1 MB Markdown file.
# Run through scripts/bench.sh open; RUNS (3) sets the repetitions, MB (100) the file size,
# MD_KB (1000) the Markdown file's size and MD_RUNS (5) the previews timed.
set -euo pipefail
build=${QUORVEL_BENCH_BUILD:?run through scripts/bench.sh open}
bench="$build/bench/OpenBench"
runs=${RUNS:-3}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-open.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
file="$scratch/large.txt"
"$bench" --generate "$file" "${MB:-100}"
size=$(stat -c %s "$file")
echo "file: $size bytes, $(wc -l < "$file") lines"
export QT_QPA_PLATFORM=offscreen
for mode in editor plain; do
  for ((i = 0; i < runs; i++)); do
    if [[ $mode == plain ]]; then "$bench" "$file" --plain; else "$bench" "$file"; fi > "$scratch/$mode.$i"
  done
done
python3 - "$scratch" "$runs" "$size" <<'PY'
import statistics, sys
scratch, runs, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def load(mode):
    rows = [dict((k, float(v)) for k, v in (l.split() for l in open(f"{scratch}/{mode}.{i}"))) for i in range(runs)]
    return {k: statistics.median(r[k] for r in rows) for k in rows[0]}
ed, pl = load("editor"), load("plain")
print(f"{'median of ' + str(runs):22} {'editor tab':>12} {'QPlainTextEdit':>15} {'ratio':>7}")
for key, label in [("first_paint_ms", "first paint (ms)"), ("keystroke_ms", "typed char (ms)"),
                   ("return_ms", "Return (ms)"), ("peak_rss_kib", "peak memory (MiB)")]:
    a, b = ed[key], pl[key]
    if key == "peak_rss_kib": a, b = a / 1024, b / 1024
    print(f"{label:22} {a:12.1f} {b:15.1f} {a / b if b else float('nan'):7.2f}")
print(f"editor memory / file size: {ed['peak_rss_kib'] * 1024 / size:.2f}x (goal <= 6); "
      f"first paint goal <= 3000 ms; keystroke goal <= 16 ms")
PY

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
