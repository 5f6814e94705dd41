// SPDX-License-Identifier: GPL-3.0-or-later
import { mkdtempSync, symlinkSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

// What the bridge gets besides the SDK's six inherited variables: a runtime folder whose `bus` is
// the session bus, the way a desktop session has it, so the keychain is found without
// DBUS_SESSION_BUS_ADDRESS. A bus without a socket path has to be named outright.
export function busEnvironment(t) {
  const address = process.env.DBUS_SESSION_BUS_ADDRESS ?? '';
  const socket = /^unix:path=([^,;]+)/.exec(address)?.[1];
  if (!socket) return { DBUS_SESSION_BUS_ADDRESS: address };
  const runtime = mkdtempSync(path.join(tmpdir(), 'quorvel-runtime-'));
  t.after(() => rmSync(runtime, { recursive: true, force: true }));
  symlinkSync(decodeURIComponent(socket), path.join(runtime, 'bus'));
  return { XDG_RUNTIME_DIR: runtime };
}

