#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs inside dbus-run-session (see test.sh): starts a keyring on this private bus, then
# runs CTest on the given build tree; further arguments go to CTest.
set -euo pipefail
dir=$1; shift
# The keyring lives in the throw-away data folder. With an empty password the daemon asks a
# prompter (which needs a display) before it creates the login keyring, so it gets a fixed
# throw-away one instead; nothing secret is ever stored there.
printf 'quorvel-test-keyring' | gnome-keyring-daemon --daemonize --unlock --components=secrets >/dev/null
cd "$dir"
ctest --output-on-failure -j "$(nproc)" "$@"
