#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Decoding a 200 MB UTF-8 file into UTF-16 against iconv doing the same conversion, and encoding
# back against decoding. Run through scripts/bench.sh codec; RUNS (7) sets the repetitions.
set -euo pipefail
build=${QUORVEL_BENCH_BUILD:?run through scripts/bench.sh codec}
bench="$build/bench/CodecBench"
runs=${RUNS:-7}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-codec.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
file="$scratch/text.txt"

"$bench" --generate "$file" 200
echo "file: $(stat -c %s "$file") bytes, $(wc -l < "$file") lines"

# In process, on bytes already in memory.
"$bench" "$file" "$runs" > "$scratch/inprocess.txt"

# End to end, both programs reading the same cached file.
hyperfine --style none --warmup 1 --runs "$runs" --export-json "$scratch/hyperfine.json" \
  -n iconv "iconv -f utf-8 -t utf-16le '$file' > /dev/null" \
  -n quorvel "'$bench' --decode-once '$file'" > /dev/null

python3 - "$scratch/inprocess.txt" "$scratch/hyperfine.json" <<'PY'
import json, sys
inproc = dict(line.split() for line in open(sys.argv[1]))
decode, encode = float(inproc["decode_ms"]), float(inproc["encode_ms"])
runs = {r["command"]: r["median"] * 1000 for r in json.load(open(sys.argv[2]))["results"]}
iconv, ours = runs["iconv"], runs["quorvel"]
print(f"in-process decode   {decode:8.1f} ms  {inproc['decode_mb_s']:>6} MB/s")
print(f"in-process encode   {encode:8.1f} ms  {inproc['encode_mb_s']:>6} MB/s")
fill = float(inproc["fill_ms"])
print(f"fresh-memory floor  {fill:8.1f} ms  (filling a new string of the decoded size: page faults)")
print(f"end-to-end decode   {ours:8.1f} ms  (read + decode + exit, median)")
print(f"iconv end-to-end    {iconv:8.1f} ms  (median)")
print(f"iconv / our end-to-end decode  {iconv / ours:6.2f}x  (goal >= 3)")
print(f"iconv / our in-process decode  {iconv / decode:6.2f}x")
print(f"iconv / (decode - floor)       {iconv / max(decode - fill, 1e-3):6.2f}x  (the codec's own work)")
print(f"encode / decode (in-process)   {encode / decode:6.2f}   (goal <= 1)")
PY
