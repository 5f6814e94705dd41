#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# install-test.sh SOURCE_DIR BUILD_DIR
# 1. `cmake --install` into a scratch prefix: the layout, the program found through it, and the
#    desktop entry, icons and metainfo valid by the freedesktop tools.
# 2. As root: scripts/package.sh builds the .deb into a scratch folder, apt-get installs it, the
#    installed program and its metadata are checked, and the package is removed again.
set -euo pipefail
source_dir=$1 build_dir=$2
id=com.zelvani.Quorvel
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-package-test.XXXXXX")
installed=""
cleanup() {
  if [[ -n "$installed" ]]; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -q -o DPkg::Lock::Timeout=300 quorvel >/dev/null 2>&1 ||
      echo "install-test: could not remove the package again" >&2
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "install-test: $*" >&2; exit 1; }

bridge_failure=$'Open Quorvel, enable MCP access in Settings \xe2\x86\x92 Integrations \xe2\x86\x92 MCP, and restart this server in your agent. If macOS asks, approve Quorvel\xe2\x80\x99s existing Keychain access.'

# The checks both installations share; $1 is the prefix.
check_tree() {
  local prefix=$1
  [[ $("$prefix/bin/quorvel" --version) == "quorvel $QUORVEL_VERSION" ]] || fail "$prefix/bin/quorvel --version"
  desktop-file-validate "$prefix/share/applications/$id.desktop" || fail "the desktop entry is not valid"
  grep -qx 'Exec=quorvel %F' "$prefix/share/applications/$id.desktop" || fail "the desktop entry's Exec"
  appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" >"$scratch/appstream.log" ||
    { cat "$scratch/appstream.log" >&2; fail "the metainfo is not valid"; }
  rsvg-convert "$prefix/share/icons/hicolor/scalable/apps/$id.svg" -o "$scratch/drawn.png" || fail "the SVG icon does not draw"
  local size
  for size in 16 24 32 48 64 128 256 512; do
    file "$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png" | grep -q "PNG image data, $size x $size" ||
      fail "no ${size}x${size} PNG icon"
  done
  [[ -d "$prefix/share/quorvel" ]] || fail "no resources folder beside the program's"
  [[ ! -e "$prefix/share/quorvel/icons" && ! -e "$prefix/share/quorvel/desktop" ]] ||
    fail "the compiled-in symbols or the desktop files went to share/quorvel"
}

# The bridge without an editor or keychain says what to do, on standard error, and fails.
check_bridge() {
  local program=$1 empty="$scratch/empty-runtime"
  mkdir -p -m 700 "$empty"
  local status=0
  env -i PATH=/usr/bin:/bin HOME="$scratch" XDG_RUNTIME_DIR="$empty" "$program" --mcp-stdio \
    </dev/null >"$scratch/bridge.out" 2>"$scratch/bridge.err" || status=$?
  [[ $status == 1 ]] || fail "the bridge ended with $status, not 1"
  [[ ! -s "$scratch/bridge.out" ]] || fail "the bridge wrote to standard output"
  [[ "$(cat "$scratch/bridge.err")" == "$bridge_failure" ]] || fail "the bridge's failure text: $(cat "$scratch/bridge.err")"
}

cmake --install "$build_dir" --prefix "$scratch/prefix" >/dev/null
check_tree "$scratch/prefix"
appstreamcli validate-tree --no-net "$scratch/prefix" >"$scratch/appstream.log" ||
  { cat "$scratch/appstream.log" >&2; fail "the installed tree is not valid"; }
echo "install-test: cmake --install to a scratch prefix: valid"

if [[ $(id -u) != 0 ]]; then
  echo "install-test: the Debian package needs root to be installed; not checked"
  exit 77
fi
# One package test on the machine at a time: they install and remove the same package.
exec 9>/tmp/quorvel-package-test.lock
flock -w 600 9 || fail "another package test held the lock too long"

deb=$("$source_dir/scripts/package.sh" "$build_dir" "$scratch/deb")
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libqt6core6 libqt6webenginecore6-bin libsecret-1-0; do
  [[ $depends == *"$needed"* ]] || fail "the package does not depend on $needed: $depends"
done
installed=yes
DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o DPkg::Lock::Timeout=300 "$deb" >"$scratch/apt.log" 2>&1 ||
  { tail -n 20 "$scratch/apt.log" >&2; fail "apt-get install $deb"; }
[[ $(command -v quorvel) == /usr/bin/quorvel ]] || fail "quorvel is not on PATH after installing"
check_tree /usr
check_bridge /usr/bin/quorvel
DEBIAN_FRONTEND=noninteractive apt-get purge -y -q -o DPkg::Lock::Timeout=300 quorvel >"$scratch/apt.log" 2>&1 ||
  { tail -n 20 "$scratch/apt.log" >&2; fail "apt-get purge quorvel"; }
installed=""
[[ ! -e /usr/bin/quorvel && ! -e /usr/share/applications/$id.desktop ]] || fail "removing the package left its files"
echo "install-test: the Debian package installs, runs, validates and goes again"
