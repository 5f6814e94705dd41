#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package of the editor.
#   scripts/package.sh                      configures and builds build/release, packages it there
#   scripts/package.sh BUILD_DIR [OUT_DIR]  packages an existing build tree; the .deb and CPack's
#                                           staging go to OUT_DIR (default BUILD_DIR/package)
# Prints the path of the .deb. Its dependencies come from dpkg-shlibdeps.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if (($# == 0)); then
  "$root/scripts/install-deps.sh" >&2
  dir="$root/build/release"
  "$root/scripts/build.sh" "$dir" -DCMAKE_BUILD_TYPE=Release >&2
else
  dir=$(cd "$1" && pwd)
fi
out=${2:-$dir/package}
mkdir -p "$out"
out=$(cd "$out" && pwd)
[[ -f "$dir/CPackConfig.cmake" ]] || { echo "package.sh: $dir is no configured build tree" >&2; exit 1; }

log=$(mktemp "${TMPDIR:-/tmp}/quorvel-cpack.XXXXXX")
trap 'rm -f "$log"' EXIT
if ! cpack --config "$dir/CPackConfig.cmake" -G DEB -B "$out" >"$log" 2>&1; then
  echo "package.sh: cpack failed; its last lines:" >&2
  tail -n 20 "$log" >&2
  exit 1
fi
deb=$(ls -t "$out"/quorvel_*.deb | head -n 1)
echo "package.sh: built $deb" >&2
echo "$deb"
