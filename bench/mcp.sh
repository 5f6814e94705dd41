#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# W8: requests per second and p50/p99 latency of tools/list and tools/call get_editor_settings
# on the editor's loopback agent endpoint, one request per connection, against the official
# TypeScript SDK's stateless JSON-response server on Node in the same run. Run through
# scripts/bench.sh mcp. REQUESTS (3000), CLIENTS (4), ROUNDS (3), WARMUP (200) tune the load.
# The editor runs headless in a private session: its own D-Bus bus, an unlocked throw-away
# keyring for the token and a throw-away home. Then the file tools (bench/mcp-files.mjs) on a
# generated vault: a content search against grep, and the first page of a 100 MB file against
# openssl's SHA-256 of it. FILES_ONLY=1 skips the endpoint load.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
binary="${QUORVEL_BENCH_BUILD:?run through scripts/bench.sh mcp}/quorvel"
port=17327

if [[ -z "${QUORVEL_PRIVATE_SESSION:-}" ]]; then
  . "$root/scripts/node.sh"
  use_node
  require_node "mcp bench"
  install_e2e_packages "mcp bench"
  exec "$root/scripts/private-session.sh" bash "$0" "$@"
fi

# Inside the private session from here on.
waitUntil() { # waitUntil SECONDS WHAT COMMAND...: polls every 0.1 s up to the deadline
  local deadline=$((SECONDS + $1)) what=$2; shift 2
  until "$@"; do
    ((SECONDS < deadline)) || { echo "mcp bench: timed out waiting for $what" >&2; return 1; }
    sleep 0.1
  done
}

# The port is fixed: wait (bounded) for any other editor, e.g. a test run, to let it go.
waitUntil 120 "port $port to be free" bash -c "! (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null"

# One editor at a time on the fixed port: startEditor SETTINGS-LINES... starts it with those
# settings and waits for its endpoint and token; stopEditor ends it.
editor=
startEditor() {
  mkdir -p "$XDG_CONFIG_HOME/Zelvani"
  printf '[General]\nquorvelMCPEnabled=true\nquorvelMCPAllowsWriting=true\n' >"$XDG_CONFIG_HOME/Zelvani/Quorvel.conf"
  printf '%s\n' "$@" >>"$XDG_CONFIG_HOME/Zelvani/Quorvel.conf"
  "$binary" >"$XDG_DATA_HOME/editor.log" 2>&1 &
  editor=$!
  waitUntil 30 "the editor to listen" bash -c "kill -0 $editor && (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null" || { alive; exit 1; }
  waitUntil 30 "the access token" readToken
  alive
}
stopEditor() { if [[ -n "$editor" ]]; then kill -TERM "$editor" 2>/dev/null; wait "$editor" 2>/dev/null || true; editor=; fi; }
trap stopEditor EXIT
alive() { kill -0 "$editor" 2>/dev/null || { echo "mcp bench: the editor exited; its log:" >&2; cat "$XDG_DATA_HOME/editor.log" >&2; exit 1; }; }
readToken() { token=$(secret-tool lookup service com.zelvani.Quorvel.mcp account local-agent 2>/dev/null) && [[ -n "$token" ]]; }

# The endpoint load runs against an editor without vaults, so no folder scan competes with it.
if [[ -z "${FILES_ONLY:-}" ]]; then
  startEditor
  QUORVEL_MCP_TOKEN="$token" MCP_URL="http://127.0.0.1:$port/mcp" node "$root/bench/mcp-load.mjs"
  stopEditor
  waitUntil 60 "port $port to be free" bash -c "! (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null"
fi

# The vault: 500 text files of 100 kB (what a content search reads at most) in the first folder,
# 19,000 small images in 100 folders after it, and one 100 MB text file.
vault="$HOME/vault"
mkdir -p "$vault/a-text"
python3 - "$vault" <<'PY'
import os, sys
vault = sys.argv[1]
line = b"The quick brown fox jumps over the lazy dog; lorem ipsum dolor sit amet 0123456789.\n"
body = line * (100_000 // len(line))
for i in range(500):
    with open(os.path.join(vault, "a-text", f"file{i:03}.txt"), "wb") as f: f.write(body)
for d in range(100):
    folder = os.path.join(vault, "b-images", f"set{d:02}")
    os.makedirs(folder, exist_ok=True)
    for i in range(190):
        open(os.path.join(folder, f"image{i:03}.png"), "wb").close()
with open(os.path.join(vault, "big.txt"), "wb") as f:
    for _ in range(100): f.write(line * (1_000_000 // len(line)) + b"\n" * (1_000_000 % len(line)))
PY
startEditor "vaultPaths=$vault"
QUORVEL_MCP_TOKEN="$token" MCP_URL="http://127.0.0.1:$port/mcp" VAULT="$vault" BIG="$vault/big.txt" \
  READ_PAGE_BENCH="$(dirname "$binary")/bench/ReadPageBench" node "$root/bench/mcp-files.mjs"
