#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A window whose sidebar shows a generated vault of 20,000 items, every folder expanded: the main
# thread's time to show it and to apply a refresh that added one file. Run through
# scripts/bench.sh workspace; ITEMS sets the size, REFRESHES the number of refreshes timed.
set -euo pipefail
build="${QUORVEL_BENCH_BUILD:?run through scripts/bench.sh workspace}"
items=${ITEMS:-20000}
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-workspace-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/bench/VaultBench" generate "$work/tree" "$items"
read -r _ rows _ apply _ show _ median _ longest _ model < <(QT_QPA_PLATFORM=offscreen \
  "$build/bench/WorkspaceBench" "$work/tree" "refreshes=${REFRESHES:-9}")
echo "vault of $items items: $rows rows in the sidebar, every folder expanded"
printf 'first scan applied to the sidebar   %8.1f ms main-thread processor\n' "$apply"
printf 'expand all, show and paint          %8.1f ms main-thread processor (goal <= 250 with the line above)\n' "$show"
printf 'refresh adding one file, median     %8.2f ms main-thread processor (goal <= 16)\n' "$median"
printf 'refresh adding one file, longest    %8.2f ms\n' "$longest"
printf '  of which the vault and the model    %8.2f ms (median; the rest is the view laying out and painting)\n' "$model"
