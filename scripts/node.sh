# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the scripts that run Node.js: which node the end-to-end tests and the benchmarks
# use. That is the system's node when it is as new as tests/e2e/package.json's engines field
# asks; otherwise the one that install-deps.sh installs from the npm registry into build/node,
# pinned with its integrity by scripts/node/package-lock.json. The system's node is never replaced.
# Expects $root, the checkout's top folder.

node_local_dir="$root/build/node"
# Links of its own to node and npm: npm does not link a package's bin named "node" everywhere
# (Debian's npm 9 leaves it out).
node_local_bin="$node_local_dir/bin"

# The lowest Node.js version the end-to-end packages accept. Only the ">=X[.Y[.Z]]" form is
# understood: anything else is reported rather than guessed at.
node_needed() {
  local range
  range=$(sed -n '/"engines"/,/}/s/^[[:space:]]*"node":[[:space:]]*"\([^"]*\)".*/\1/p' "$root/tests/e2e/package.json")
  if [[ ! "$range" =~ ^\>=[[:space:]]*([0-9]+(\.[0-9]+){0,2})$ ]]; then
    echo "tests/e2e/package.json: engines.node should read \">=X.Y.Z\", not \"$range\"" >&2
    return 1
  fi
  echo "${BASH_REMATCH[1]}"
}

# node_version NODE: its version without the leading v, or nothing when it does not run.
node_version() { "$1" --version 2>/dev/null | sed -n 's/^v\([0-9.]*\).*/\1/p'; }

# version_at_least FOUND NEEDED, compared number by number.
version_at_least() {
  local -a found needed
  IFS=. read -ra found <<<"$1"
  IFS=. read -ra needed <<<"$2"
  local i
  for i in 0 1 2; do
    ((10#${found[i]:-0} > 10#${needed[i]:-0})) && return 0
    ((10#${found[i]:-0} < 10#${needed[i]:-0})) && return 1
  done
  return 0
}

# node_ok NODE: NODE runs and is new enough.
node_ok() {
  local found needed
  found=$(node_version "$1") && [[ -n "$found" ]] || return 1
  needed=$(node_needed) || return 1
  version_at_least "$found" "$needed"
}

# Puts the node from build/node first on PATH when the one on PATH is missing or too old.
use_node() {
  local current
  current=$(command -v node 2>/dev/null) && node_ok "$current" && return 0
  if [[ -x "$node_local_bin/node" ]] && node_ok "$node_local_bin/node"; then
    export PATH="$node_local_bin:$PATH"
  fi
  return 0
}

# require_node WHO: one line naming the version found and the one needed when node is too old.
require_node() {
  local needed current
  needed=$(node_needed) || return 1
  current=$(command -v node 2>/dev/null) || {
    echo "$1: the end-to-end tests need Node.js >= $needed (tests/e2e/package.json); found none on PATH" >&2
    return 1
  }
  node_ok "$current" && return 0
  echo "$1: the end-to-end tests need Node.js >= $needed (tests/e2e/package.json); found $("$current" --version 2>&1 | head -n 1) at $current" >&2
  return 1
}

# npm_errors LOG: npm's error lines from LOG without the stack trace and the pointer to its own
# log, or LOG's last lines when npm failed without saying so.
npm_errors() {
  grep -E '^npm (ERR!|error) [^ }]' "$1" | grep -v 'A complete log of this run' | head -n 12 >&2 ||
    tail -n 12 "$1" >&2
}

# install_e2e_packages WHO: the end-to-end packages, pinned by tests/e2e/package-lock.json, with
# npm's own error when the registry cannot give them.
install_e2e_packages() {
  local dir="$root/tests/e2e" log
  if [[ -f "$dir/node_modules/.package-lock.json" &&
        ! "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ]]; then
    return 0
  fi
  echo "$1: installing the end-to-end packages (npm ci in tests/e2e, from $(npm config get registry))"
  log=$(mktemp "${TMPDIR:-/tmp}/quorvel-npm.XXXXXX")
  if ! (cd "$dir" && npm ci --no-audit --no-fund) >"$log" 2>&1; then
    echo "$1: could not install the end-to-end packages; npm ci said:" >&2
    npm_errors "$log"
    rm -f "$log"
    return 1
  fi
  rm -f "$log"
}
