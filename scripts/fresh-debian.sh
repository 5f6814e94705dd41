#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs scripts/test.sh the way a new user would: on a minimal Debian 12 system, made with
# debootstrap in a temporary folder, from a clone of this checkout's HEAD. Needs root and several
# GB of disk, and takes a while (the system, the packages, a full build, the suite); not part of CI.
#   scripts/fresh-debian.sh [test.sh options...]
# The machine's CA bundle, apt settings and npm registry settings are copied in, so that the
# package registries answer as they do here. Prints the last lines of the run; the exit status is
# test.sh's. The whole output is kept in $LOG (default /tmp/quorvel-fresh-debian.log); the
# system itself is removed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
suite=bookworm
log=${LOG:-/tmp/quorvel-fresh-debian.log}

say() { echo "fresh-debian: $*"; }
fail() { echo "fresh-debian: $*" >&2; exit 1; }
[[ $(id -u) -eq 0 ]] || fail "needs root (debootstrap, chroot and mounts)"

if ! command -v debootstrap >/dev/null 2>&1; then
  say "installing debootstrap (apt-get)"
  out=$( { apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q debootstrap; } 2>&1) ||
    { echo "$out" | grep -E '^(E|W):' >&2 || echo "$out" | tail -n 15 >&2; fail "could not install debootstrap"; }
fi

work=$(mktemp -d "${TMPDIR:-/var/tmp}/quorvel-fresh-debian.XXXXXX")
target="$work/root"
mkdir "$target"

# Everything mounted under the system is unmounted before it is removed, and nothing is removed
# while anything is still mounted there: rm would go through a mount into the machine's own /dev.
mounted_under() { awk -v p="$target/" 'index($5, p) == 1 { print $5 }' /proc/self/mountinfo | sort -r; }
cleanup() {
  local status=$? pid mount
  # Whatever is still running inside (a daemon a package started) would keep the mounts busy.
  for pid in /proc/[0-9]*; do
    [[ "$(readlink "$pid/root" 2>/dev/null)" == "$target" ]] && kill -KILL "${pid#/proc/}" 2>/dev/null
  done
  for mount in $(mounted_under); do umount "$mount" 2>/dev/null || umount -l "$mount" || true; done
  if [[ -n "$(mounted_under)" ]]; then
    echo "fresh-debian: left $work in place, still mounted there: $(mounted_under | tr '\n' ' ')" >&2
  else
    rm -rf --one-file-system "$work"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The host's Debian mirror and apt proxy, so that debootstrap fetches the way apt does here.
mirror=$(apt-get indextargets --format '$(SITE)' "Codename: $suite" 'Identifier: Packages' 2>/dev/null | head -n 1)
mirror=${MIRROR:-${mirror:-http://deb.debian.org/debian}}
eval "$(apt-config shell apt_proxy Acquire::http::Proxy)"
if [[ -n "${apt_proxy:-}" && -z "${http_proxy:-}" ]]; then export http_proxy="$apt_proxy"; fi

say "building a minimal Debian 12 ($suite, minbase) from $mirror in $target"
if ! debootstrap --variant=minbase "$suite" "$target" "$mirror" >"$work/debootstrap.log" 2>&1; then
  tail -n 15 "$work/debootstrap.log" >&2
  [[ -f "$target/debootstrap/debootstrap.log" ]] && tail -n 15 "$target/debootstrap/debootstrap.log" >&2
  fail "debootstrap failed"
fi

say "copying the host's CA bundle, apt settings and npm registry settings"
cp -L /etc/resolv.conf "$target/etc/resolv.conf"
cp -L /etc/hosts "$target/etc/hosts"
# The CA bundle at its usual place and wherever the environment points; a copy also goes among
# the local certificates, so that it survives ca-certificates rebuilding the bundle.
for bundle in /etc/ssl/certs/ca-certificates.crt ${SSL_CERT_FILE:-} ${NODE_EXTRA_CA_CERTS:-}; do
  [[ -f "$bundle" ]] || continue
  mkdir -p "$target$(dirname "$bundle")"
  cp -L "$bundle" "$target$bundle"
done
if [[ -f /etc/ssl/certs/ca-certificates.crt ]]; then
  mkdir -p "$target/usr/local/share/ca-certificates"
  cp -L /etc/ssl/certs/ca-certificates.crt "$target/usr/local/share/ca-certificates/host-bundle.crt"
fi
# apt's settings (proxies, validity checks) and the host's Debian sources for this release; a
# third-party source is left out, since it could bring a Node.js that Debian 12 does not have.
for d in apt.conf.d auth.conf.d; do
  [[ -d "/etc/apt/$d" ]] && cp -a "/etc/apt/$d/." "$target/etc/apt/$d/"
done
[[ -f /etc/apt/apt.conf ]] && cp -a /etc/apt/apt.conf "$target/etc/apt/apt.conf"
sources=()
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [[ -f "$f" ]] && grep -qE "(^|[[:space:]])$suite(-[a-z]+)?([[:space:]]|$)" "$f" &&
    grep -qE 'debian\.org|debian-security|/debian([[:space:]/]|$)' "$f" && sources+=("$f")
done
if ((${#sources[@]})); then
  rm -f "$target/etc/apt/sources.list"
  for f in "${sources[@]}"; do cp -a "$f" "$target$f"; done
fi
# Packages' maintainer scripts must not start daemons inside: they would outlive the run.
printf '#!/bin/sh\nexit 101\n' >"$target/usr/sbin/policy-rc.d"
chmod +x "$target/usr/sbin/policy-rc.d"
# npm's registry settings go in root's user config, which every npm reads (a global config is
# looked for beside each npm's own node).
if command -v npm >/dev/null 2>&1; then
  for key in registry proxy https-proxy noproxy cafile strict-ssl; do
    value=$(npm config get "$key" 2>/dev/null || true)
    case "$value" in "" | null | undefined) continue ;; esac
    [[ "$key" == strict-ssl && "$value" == true ]] && continue
    echo "$key=$value"
  done >"$target/root/.npmrc"
fi

head=$(git -C "$root" rev-parse HEAD)
say "cloning $root at ${head:0:12} into /root/quorvel"
[[ -z "$(git -C "$root" status --porcelain --untracked-files=no)" ]] ||
  say "note: the checkout's uncommitted changes are not part of the run"
git clone --quiet --no-hardlinks "$root" "$target/root/quorvel"
git -C "$target/root/quorvel" checkout --quiet --detach "$head"

mount -t proc proc "$target/proc"
mount -t sysfs sysfs "$target/sys"
mount --bind /dev "$target/dev"
mount -t tmpfs -o mode=1777 shm "$target/dev/shm"
mount -t tmpfs -o mode=755 run "$target/run"

# A clean environment, as a new user's root shell would have, plus what reaches the registries.
env=(HOME=/root USER=root LOGNAME=root LANG=C.UTF-8 SHELL=/bin/bash
     PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin)
while IFS='=' read -r name _; do
  case "$name" in
    http_proxy | https_proxy | no_proxy | HTTP_PROXY | HTTPS_PROXY | NO_PROXY | npm_config_* | \
    SSL_CERT_FILE | NODE_EXTRA_CA_CERTS) env+=("$name=${!name}") ;;
  esac
done < <(env)

say "running scripts/test.sh${*:+ $*} inside (the whole output goes to $log)"
# The steps' own one-line messages are shown as they come; everything else only goes to the log.
set +e
chroot "$target" /usr/bin/env -i "${env[@]}" /bin/bash -c 'cd /root/quorvel && exec scripts/test.sh "$@"' test.sh "$@" \
  </dev/null 2>&1 | tee "$log" | grep --line-buffered -E '^(install-deps|build\.sh|test\.sh): '
status=${PIPESTATUS[0]}
set -e
say "the last lines of the run:"
tail -n 30 "$log"
say "scripts/test.sh exited with $status on the fresh Debian 12"
exit "$status"
