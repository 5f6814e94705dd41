#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Decoding a generated UTF-8 file (100 MB; CODEC_BENCH_MB sets another size) into the text storage
# against iconv doing the same conversion, both end to end; decoding into one string beside them,
# and encoding back against decoding. Run through scripts/bench.sh codec; RUNS (7) sets the
# repetitions.
set -euo pipefail
build=${QUORVEL_BENCH_BUILD:?run through scripts/bench.sh codec}
bench="$build/bench/CodecBench"
runs=${RUNS:-7}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-codec.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
file="$scratch/text.txt"

"$bench" --generate "$file" "${CODEC_BENCH_MB:-100}"
echo "file: $(stat -c %s "$file") bytes, $(wc -l < "$file") lines, $(nproc) cores"

# In process, on bytes already in memory.
"$bench" "$file" "$runs" > "$scratch/inprocess.txt"
"$bench" --storage-memory "$file" >> "$scratch/inprocess.txt"

# End to end, all programs reading the same cached file.
hyperfine --style none --warmup 1 --runs "$runs" --export-json "$scratch/hyperfine.json" \
  -n iconv "iconv -f utf-8 -t utf-16le '$file' > /dev/null" \
  -n storage "'$bench' --decode-storage-once '$file'" \
  -n string "'$bench' --decode-once '$file'" > /dev/null

python3 - "$scratch/inprocess.txt" "$scratch/hyperfine.json" <<'PY'
import json, sys
inproc = {k: float(v) for k, v in (line.split() for line in open(sys.argv[1]))}
runs = {r["command"]: r["median"] * 1000 for r in json.load(open(sys.argv[2]))["results"]}
iconv, storage, string = runs["iconv"], runs["storage"], runs["string"]
decode, encode, fill = inproc["decode_ms"], inproc["encode_ms"], inproc["fill_ms"]
sdecode, sencode = inproc["storage_decode_ms"], inproc["storage_encode_ms"]
print(f"in-process decode into the storage  {sdecode:8.1f} ms  {inproc['storage_decode_mb_s']:6.0f} MB/s")
print(f"in-process encode of the storage    {sencode:8.1f} ms  {inproc['storage_encode_mb_s']:6.0f} MB/s")
print(f"in-process decode into a string     {decode:8.1f} ms  {inproc['decode_mb_s']:6.0f} MB/s")
print(f"in-process encode of a string       {encode:8.1f} ms  {inproc['encode_mb_s']:6.0f} MB/s")
print(f"memory of the storage               {inproc['storage_memory_ratio']:8.2f} x the file")
print(f"fresh-memory floor                  {fill:8.1f} ms  (filling new memory of the decoded size: page faults)")
print(f"end-to-end decode into the storage  {storage:8.1f} ms  (read + decode + exit, median)")
print(f"end-to-end decode into a string     {string:8.1f} ms")
print(f"iconv end-to-end                    {iconv:8.1f} ms")
print(f"iconv / storage end-to-end   {iconv / storage:6.2f}x  (goal >= 3)")
print(f"iconv / string end-to-end    {iconv / string:6.2f}x")
print(f"iconv / storage in-process   {iconv / sdecode:6.2f}x")
print(f"encode / decode (storage)    {sencode / sdecode:6.2f}   (goal <= 1)")
PY
