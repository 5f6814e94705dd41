#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command in a private session: a throw-away home and XDG folders, its own D-Bus session
# bus with an unlocked keyring, and offscreen Qt, so nothing touches the real user's settings,
# keyring or Trash. The exit status is the command's.
set -euo pipefail

if [[ -z "${QUORVEL_PRIVATE_SESSION:-}" ]]; then
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-session.XXXXXX")
  trap 'rm -rf "$scratch"' EXIT
  mkdir -p "$scratch/home" "$scratch/config" "$scratch/data" "$scratch/runtime"
  chmod 700 "$scratch/runtime"
  export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
         XDG_RUNTIME_DIR="$scratch/runtime" QT_QPA_PLATFORM=offscreen \
         QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu \
         QUORVEL_PRIVATE_SESSION=1
  unset DBUS_SESSION_BUS_ADDRESS
  # Not exec: the trap removes the scratch folder afterwards.
  status=0
  dbus-run-session -- "$0" "$@" || status=$?
  exit "$status"
fi

# Inside the session bus. With an empty password the daemon asks a prompter (which needs a
# display) before it creates the login keyring, so it gets a fixed throw-away one instead;
# nothing secret is ever stored there.
printf 'quorvel-test-keyring' | gnome-keyring-daemon --daemonize --unlock --components=secrets >/dev/null
exec "$@"
