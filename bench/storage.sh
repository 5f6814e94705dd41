#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Edits and lookups in the text storage against one string with a LineIndex, on about 100 MB of
# text (STORAGE_BENCH_MB sets another size). Run through scripts/bench.sh storage.
set -euo pipefail
bench="${QUORVEL_BENCH_BUILD:?run through scripts/bench.sh storage}/bench/TextStorageBench"
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-storage-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$bench" --benchmark_format=json --benchmark_out="$work/results.json" --benchmark_out_format=json >/dev/null
python3 - "$work/results.json" <<'PY'
import json, sys
results = {b["name"].split("/iterations:")[0]: b["real_time"] * {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
           for b in json.load(open(sys.argv[1]))["benchmarks"]}
def show(ns):
    return f"{ns / 1e6:10.2f} ms" if ns >= 1e6 else f"{ns / 1e3:10.2f} us" if ns >= 1e3 else f"{ns:10.0f} ns"
print(f"{'operation':34} {'storage':>13} {'string + LineIndex':>19} {'ratio':>9}")
for name, ns in results.items():
    if "_storage" not in name:
        continue
    peer = results.get(name.replace("_storage", "_string"))
    label = name.removeprefix("BM_").replace("_storage", "").replace("/0", " (start)").replace("/1", " (middle)").replace("/2", " (end)")
    print(f"{label:34} {show(ns):>13} {show(peer):>19} {peer / ns:9.3g}x")
PY
