// SPDX-License-Identifier: GPL-3.0-or-later
// Agents connected the ways the settings page sets up: the chat extension's own server, run by
// Node from the exported archive, and a project's .mcp.json, used as the editor wrote it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { startEditor, endpoint, resultObject, waitFor } from './editor.mjs';
import { busEnvironment } from './bus.mjs';

const helper = process.env.QUORVEL_SETUP_HELPER;

function scratch(t) {
  const dir = mkdtempSync(path.join(tmpdir(), 'quorvel-integrations-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// Exports the extension as the settings page does and unpacks it as the chat client would.
function exportExtension(t, url) {
  const dir = scratch(t);
  const archive = path.join(dir, 'Quorvel.mcpb');
  execFileSync(helper, ['export-extension', process.env.QUORVEL_BINARY, url, archive]);
  const count = Number(/^(\d+) entries/.exec(execFileSync('ziptool', [archive, 'get_num_entries', '0'], { encoding: 'utf8' }))[1]);
  const folder = path.join(dir, 'extension');
  mkdirSync(folder);
  const names = [];
  for (let index = 0; index < count; index++) {
    const name = /^name: '(.*)'$/m.exec(execFileSync('ziptool', [archive, 'stat', String(index)], { encoding: 'utf8' }))[1];
    names.push(name);
    writeFileSync(path.join(folder, name), execFileSync('ziptool', [archive, 'cat', String(index)]));
  }
  assert.deepEqual(names.sort(), ['icon.png', 'manifest.json', 'server.js']);
  return folder;
}

// The server as the chat client starts it: the manifest's command, arguments and environment,
// with its placeholders filled in.
function extensionServer(folder, token) {
  const manifest = JSON.parse(readFileSync(path.join(folder, 'manifest.json'), 'utf8'));
  const fill = (text) => text.replaceAll('${__dirname}', folder).replaceAll('${user_config.access_token}', token);
  const config = manifest.server.mcp_config;
  const env = Object.fromEntries(Object.entries(config.env).map(([name, value]) => [name, fill(value)]));
  assert.equal(config.command, 'node');
  return new StdioClientTransport({ command: process.execPath, args: config.args.map(fill), env, stderr: 'pipe' });
}

// Sends raw messages through a transport and collects every answer, so that refusals can be
// seen without the client giving up on the connection.
async function exchange(transport, messages) {
  const answers = [];
  const stderr = [];
  transport.onmessage = (message) => answers.push(message);
  await transport.start();
  transport.stderr.on('data', (chunk) => stderr.push(chunk));
  const expected = messages.filter((message) => 'id' in message).length;
  for (const message of messages) await transport.send(message);
  await waitFor(() => answers.length >= expected, `${expected} answers`);
  let alive = true;
  try {
    process.kill(transport.pid, 0);
  } catch {
    alive = false;
  }
  await transport.close();
  return { answers, stderr: Buffer.concat(stderr).toString('utf8'), alive };
}

function runServer(folder, token, lines) {
  const manifest = JSON.parse(readFileSync(path.join(folder, 'manifest.json'), 'utf8'));
  const env = { PATH: process.env.PATH, QUORVEL_MCP_URL: manifest.server.mcp_config.env.QUORVEL_MCP_URL, QUORVEL_MCP_TOKEN: token };
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, [path.join(folder, 'server.js')], { env, stdio: ['pipe', 'pipe', 'inherit'] });
    const out = [];
    child.stdout.on('data', (chunk) => out.push(chunk));
    child.on('error', reject);
    child.on('close', (status) => resolve({
      status,
      answers: Buffer.concat(out).toString('utf8').split('\n').filter((line) => line).map((line) => JSON.parse(line)),
    }));
    child.stdin.end(lines.map((line) => `${line}\n`).join(''));
  });
}

const initialize = {
  jsonrpc: '2.0', id: 1, method: 'initialize',
  params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'quorvel-e2e', version: '1.0.0' } },
};

test('the chat extension\'s server lists and calls tools of the running editor', async (t) => {
  const vault = scratch(t);
  const editor = await startEditor({ vaults: [vault] });
  t.after(() => editor.stop());
  const folder = exportExtension(t, endpoint.href);

  const transport = extensionServer(folder, editor.token);
  const stderr = [];
  transport.stderr.on('data', (chunk) => stderr.push(chunk));
  const client = new Client({ name: 'quorvel-extension-e2e', version: '1.0.0' });
  await client.connect(transport);
  assert.deepEqual(client.getServerVersion(), { name: 'Quorvel', version: process.env.QUORVEL_VERSION });
  const { tools } = await client.listTools();
  assert.equal(tools.length, 27);
  const vaults = resultObject(await client.callTool({ name: 'list_vaults', arguments: {} }));
  assert.ok(JSON.stringify(vaults).includes(path.basename(vault)), JSON.stringify(vaults));
  await client.close();
  assert.ok(!Buffer.concat(stderr).toString('utf8').includes(editor.token), 'the token is never printed');
});

test('the chat extension\'s server answers errors instead of dying', async (t) => {
  const editor = await startEditor();
  t.after(() => editor.stop());
  const folder = exportExtension(t, endpoint.href);
  const ping = { jsonrpc: '2.0', id: 2, method: 'ping' };

  const wrongToken = '0'.repeat(64);
  const refused = await exchange(extensionServer(folder, wrongToken), [initialize, ping]);
  assert.equal(refused.alive, true);
  assert.deepEqual(refused.answers.map((a) => [a.id, a.error?.code]), [[1, -32001], [2, -32001]]);
  assert.match(refused.answers[0].error.message, /paste it into this extension/);
  assert.ok(!refused.stderr.includes(wrongToken));

  // Raw lines, as a client writes them: a malformed one, a request, a notification, a request;
  // the server ends on its own once its input has.
  const raw = await runServer(folder, editor.token, ['not json', JSON.stringify(initialize),
    JSON.stringify({ jsonrpc: '2.0', method: 'notifications/initialized' }), JSON.stringify(ping)]);
  assert.equal(raw.status, 0);
  assert.deepEqual(raw.answers.map((a) => [a.id, a.error?.code ?? 'result']), [[null, -32700], [1, 'result'], [2, 'result']]);
  assert.equal(raw.answers[1].result.serverInfo.name, 'Quorvel');

  await editor.stop();
  const stopped = await exchange(extensionServer(folder, editor.token), [initialize, ping]);
  assert.equal(stopped.alive, true);
  assert.deepEqual(stopped.answers.map((a) => [a.id, a.error?.code]), [[1, -32000], [2, -32000]]);
  assert.match(stopped.answers[0].error.message, /Open Quorvel/);
});

test('a project connection saved by the editor starts the bridge as it stands', async (t) => {
  const editor = await startEditor();
  t.after(() => editor.stop());
  const project = scratch(t);
  execFileSync(helper, ['save-project', project, process.env.QUORVEL_BINARY]);
  const configuration = JSON.parse(readFileSync(path.join(project, '.mcp.json'), 'utf8'));
  const server = configuration.mcpServers.quorvel;
  assert.equal(server.type, 'stdio');
  assert.deepEqual(server.args, ['--mcp-stdio']);

  const transport = new StdioClientTransport({ command: server.command, args: server.args, env: busEnvironment(t) });
  const client = new Client({ name: 'quorvel-project-e2e', version: '1.0.0' });
  await client.connect(transport);
  const { tools } = await client.listTools();
  assert.equal(tools.length, 27);
  await client.close();
});
