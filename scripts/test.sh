#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds the test tree and runs the whole suite in a private
# session (scripts/private-session.sh), so no test touches the real user's settings,
# keyring or Trash.
#   scripts/test.sh               the ordinary suite (build/test)
#   scripts/test.sh --sanitize    the same under AddressSanitizer and UBSan (build/asan)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
. "$root/scripts/node.sh"
# Checked before the build, which takes minutes, rather than after it.
use_node
require_node test.sh

dir="$root/build/test"
opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [[ "${1:-}" == "--sanitize" ]]; then
  dir="$root/build/asan"
  opts=(-DCMAKE_BUILD_TYPE=Debug -DQUORVEL_SANITIZE=address,undefined)
  # The web engine's own library frees some objects through a base type and keeps a few until
  # exit; neither passes through our code.
  # Full stacks for every allocation: the fast unwinder stops inside GLib, whose blocks are then
  # reported without the frames the leak suppressions name.
  export ASAN_OPTIONS="new_delete_type_mismatch=0:fast_unwind_on_malloc=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
  export LSAN_OPTIONS="suppressions=$root/tests/lsan-suppressions.txt${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
  shift
fi
# Named explicitly: a build tree configured earlier keeps whatever node it found then.
opts+=("-DNODE_EXECUTABLE=$(command -v node)")
"$root/scripts/build.sh" "$dir" "${opts[@]}"
install_e2e_packages test.sh

echo "test.sh: running the suite (ctest in ${dir#"$root"/}, node $(node --version))"
exec "$root/scripts/private-session.sh" ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" "$@"
