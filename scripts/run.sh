#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds the editor and starts it; arguments go to the editor.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
dir="$root/build/run"
"$root/scripts/build.sh" "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_BUILD_TESTS=OFF
if [[ ! -x "$dir/quorvel" ]]; then
  echo "run.sh: built the text core; the editor itself is not part of this build yet." >&2
  exit 0
fi
exec "$dir/quorvel" "$@"
