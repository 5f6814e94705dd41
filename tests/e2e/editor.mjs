// SPDX-License-Identifier: GPL-3.0-or-later
// Starts the built editor headless with agent access switched on, the way a user's settings
// would, and connects the official MCP client to it.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

export const endpoint = new URL('http://127.0.0.1:17327/mcp');

export async function waitFor(probe, what, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

export function readToken() {
  try {
    return execFileSync('secret-tool', ['lookup', 'service', 'com.zelvani.Quorvel.mcp', 'account', 'local-agent'],
      { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();
  } catch {
    return '';
  }
}

export async function endpointAnswers() {
  try {
    await fetch(endpoint, { method: 'POST' });
    return true;
  } catch {
    return false;
  }
}

// A throw-away home whose settings switch agent access on (unless `enabled` is false), and the
// environment an editor started there runs in.
export function editorEnvironment({ enabled = true, allowsWriting = true, vaults = [] } = {}) {
  const home = mkdtempSync(path.join(tmpdir(), 'quorvel-e2e-'));
  const config = path.join(home, 'config');
  mkdirSync(path.join(config, 'Zelvani'), { recursive: true });
  writeFileSync(path.join(config, 'Zelvani', 'Quorvel.conf'),
    `[General]\nquorvelMCPEnabled=${enabled}\nquorvelMCPAllowsWriting=${allowsWriting}\n` +
    (vaults.length ? `vaultPaths=${vaults.map((folder) => `"${folder}"`).join(', ')}\n` : ''));
  const env = { ...process.env, HOME: home, XDG_CONFIG_HOME: config, XDG_DATA_HOME: path.join(home, 'data'),
    QT_QPA_PLATFORM: 'offscreen' };
  return { home, env };
}

// The port is fixed, so one editor runs at a time; stop() ends it by its PID.
// `vaults` are folders shown in the sidebar, as if the user had added them.
export async function startEditor({ allowsWriting = true, files = [], vaults = [] } = {}) {
  const { home, env } = editorEnvironment({ allowsWriting, vaults });
  const child = spawn(process.env.QUORVEL_BINARY, files, { env, stdio: 'ignore' });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  await waitFor(endpointAnswers, 'the editor to listen');
  const token = await waitFor(readToken, 'the access token');
  return {
    home,
    token,
    // The environment the editor runs in, for later launches of the same user.
    env,
    pid: child.pid,
    exited,
    async connect(name = 'quorvel-e2e') {
      const client = new Client({ name, version: '1.0.0' });
      const transport = new StreamableHTTPClientTransport(endpoint, {
        requestInit: { headers: { Authorization: `Bearer ${token}` } },
      });
      await client.connect(transport);
      return client;
    },
    async stop(signal = 'SIGTERM') {
      if (child.exitCode === null && child.signalCode === null) child.kill(signal);
      await exited;
      rmSync(home, { recursive: true, force: true });
    },
  };
}

// The one JSON object a successful tool answers with.
export function resultObject(result) {
  if (result.isError) throw new Error(`tool failed: ${result.content?.[0]?.text}`);
  return JSON.parse(result.content[0].text);
}
