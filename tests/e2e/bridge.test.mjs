// SPDX-License-Identifier: GPL-3.0-or-later
// An agent that only starts local servers as child processes: the official SDK's stdio client
// runs `quorvel --mcp-stdio` with the stripped environment it gives every child.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { EmptyResultSchema } from '@modelcontextprotocol/sdk/types.js';
import { startEditor, resultObject } from './editor.mjs';
import { busEnvironment } from './bus.mjs';

const failureText = 'Open Quorvel, enable MCP access in Settings \u2192 Integrations \u2192 MCP, and restart this ' +
  'server in your agent. If macOS asks, approve Quorvel\u2019s existing Keychain access.\n';

// Runs the bridge with `input` on its standard input and collects what it writes.
function runBridgeAlone(env, input = '') {
  return new Promise((resolve, reject) => {
    const child = spawn(process.env.QUORVEL_BINARY, ['--mcp-stdio'], { env, stdio: ['pipe', 'pipe', 'pipe'] });
    const out = [];
    const err = [];
    child.stdout.on('data', (chunk) => out.push(chunk));
    child.stderr.on('data', (chunk) => err.push(chunk));
    child.on('error', reject);
    child.on('close', (status) => resolve({ status, stdout: Buffer.concat(out), stderr: Buffer.concat(err) }));
    child.stdin.on('error', () => {}); // a bridge that failed at once no longer reads
    child.stdin.end(input);
  });
}

function clearToken() {
  execFileSync('secret-tool', ['clear', 'service', 'com.zelvani.Quorvel.mcp', 'account', 'local-agent']);
}

test('without a reachable editor the bridge writes only its failure text', async (t) => {
  const env = { PATH: process.env.PATH, HOME: process.env.HOME, ...busEnvironment(t) };
  const cases = [
    { name: 'no token stored', prepare: clearToken },
    // The editor of an earlier run left its token in the keychain, but nothing listens now.
    { name: 'no editor listening', prepare: async () => { const editor = await startEditor(); await editor.stop(); } },
  ];
  for (const { name, prepare } of cases) {
    await prepare();
    const { status, stdout, stderr } = await runBridgeAlone(env);
    assert.equal(status, 1, name);
    assert.equal(stdout.length, 0, name);
    assert.equal(stderr.length, 170, name);
    assert.equal(stderr.toString('utf8'), failureText, name);
  }
});

test('an agent lists and calls tools through the stdio bridge', async (t) => {
  const editor = await startEditor({ allowsWriting: true });
  t.after(() => editor.stop());
  const transport = new StdioClientTransport({
    command: process.env.QUORVEL_BINARY,
    args: ['--mcp-stdio'],
    env: busEnvironment(t),
    stderr: 'pipe',
  });
  const stderr = [];
  transport.stderr.on('data', (chunk) => stderr.push(chunk));
  const client = new Client({ name: 'quorvel-bridge-e2e', version: '1.0.0' });
  await client.connect(transport);

  assert.deepEqual(client.getServerVersion(), { name: 'Quorvel', version: process.env.QUORVEL_VERSION });
  assert.ok(client.getInstructions()?.length > 0, 'the editor\'s instructions reach the agent');
  await client.ping();

  const { tools } = await client.listTools();
  assert.equal(tools.length, 27);
  const tabs = resultObject(await client.callTool({ name: 'list_tabs', arguments: {} }));
  assert.equal(typeof tabs, 'object');

  // Newer clients probe this first and fall back to initialize on "method not found".
  const probe = await client.request({ method: 'server/discover', params: {} }, EmptyResultSchema).catch((e) => e);
  assert.equal(probe.code, -32601);

  // A message over the framing limit is answered, and the bridge keeps serving.
  const huge = await client.callTool({ name: 'list_tabs', arguments: { padding: 'x'.repeat(11 * 1024 * 1024) } })
    .catch((error) => error);
  assert.equal(huge.code, -32600);
  resultObject(await client.callTool({ name: 'list_tabs', arguments: {} }));

  await client.close();
  assert.equal(Buffer.concat(stderr).length, 0, 'nothing on standard error while serving');

  // An agent that writes its requests and closes the pipe still gets its answers, then the end.
  const lines = [
    { jsonrpc: '2.0', id: 1, method: 'ping' },
    { jsonrpc: '2.0', id: 2, method: 'tools/call', params: { name: 'list_tabs', arguments: {} } },
  ].map((message) => JSON.stringify(message) + '\n').join('');
  const ended = await runBridgeAlone({ PATH: process.env.PATH, HOME: process.env.HOME, ...busEnvironment(t) }, lines);
  assert.equal(ended.status, 0);
  assert.equal(ended.stderr.length, 0);
  const answers = ended.stdout.toString('utf8').trim().split('\n').map((line) => JSON.parse(line));
  assert.deepEqual(answers.map((answer) => answer.id).sort(), [1, 2]);
  assert.equal(answers.find((answer) => answer.id === 2).result.isError, false);
});
