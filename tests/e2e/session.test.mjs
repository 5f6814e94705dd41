// SPDX-License-Identifier: GPL-3.0-or-later
// A whole agent session against a vault, once over HTTP and once through `quorvel --mcp-stdio`
// started by the SDK's stdio client: find a file, read it, edit it under its revision, save it,
// and check the bytes on disk. Then access switched on, and the token rotated, by clicks in the
// settings window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, rmSync, realpathSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { createInterface } from 'node:readline';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import {
  startEditor, resultObject, editorEnvironment, endpoint, endpointAnswers, readToken, waitFor,
} from './editor.mjs';
import { busEnvironment } from './bus.mjs';

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

function makeVault(t) {
  const vault = realpathSync(mkdtempSync(path.join(tmpdir(), 'quorvel-vault-')));
  t.after(() => rmSync(vault, { recursive: true, force: true }));
  mkdirSync(path.join(vault, 'notes'));
  writeFileSync(path.join(vault, 'notes', 'todo.md'), '# To do\r\n- Write the tests\r\n');
  writeFileSync(path.join(vault, 'README.md'), 'A vault for the agent.\n');
  return vault;
}

async function bridgeClient(t) {
  const transport = new StdioClientTransport({
    command: process.env.QUORVEL_BINARY,
    args: ['--mcp-stdio'],
    env: busEnvironment(t),
    stderr: 'pipe',
  });
  const client = new Client({ name: 'quorvel-session-e2e', version: '1.0.0' });
  await client.connect(transport);
  return client;
}

async function workThroughASession(client, vault) {
  const call = async (name, args = {}) => resultObject(await client.callTool({ name, arguments: args }));

  const { vaults } = await call('list_vaults');
  assert.deepEqual(vaults, [{ id: sha256(vault), name: path.basename(vault), available: true }]);
  const vaultId = vaults[0].id;

  const byName = await call('search_files', { vault_id: vaultId, query: 'TODO' });
  assert.deepEqual(byName.entries, [{ path: 'notes/todo.md', kind: 'text' }]);
  const byContents = await call('search_files', { vault_id: vaultId, query: 'write THE tests', search_contents: true });
  assert.deepEqual(byContents.entries, [{ path: 'notes/todo.md', kind: 'text' }]);
  assert.equal(byContents.content_files_examined, 2);
  const listing = await call('list_files', { vault_id: vaultId });
  assert.deepEqual(listing.entries.map((entry) => entry.path).sort(), ['README.md', 'notes', 'notes/todo.md']);

  const file = path.join(vault, 'notes', 'todo.md');
  const read = await call('read_file', { vault_id: vaultId, path: 'notes/todo.md' });
  assert.equal(read.text, '# To do\n- Write the tests\n');
  assert.equal(read.line_ending, 'CRLF');
  assert.equal(read.revision, sha256(readFileSync(file)));

  const tab = await call('open_file', { vault_id: vaultId, path: 'notes/todo.md' });
  const edited = await call('edit_text', {
    tab_id: tab.tab_id, expected_revision: read.revision, old_text: 'Write the tests', new_text: 'Ship it',
  });
  assert.notEqual(edited.revision, read.revision);
  const stale = await client.callTool({
    name: 'edit_text', arguments: { tab_id: tab.tab_id, expected_revision: read.revision, text: 'lost' },
  });
  assert.equal(stale.isError, true);
  assert.match(stale.content[0].text, /^The revision is stale\./);

  const saved = await call('save_file', { tab_id: tab.tab_id, expected_revision: edited.revision });
  assert.equal(saved.dirty, false);
  const onDisk = readFileSync(file);
  assert.equal(onDisk.toString('utf8'), '# To do\r\n- Ship it\r\n');
  assert.equal(saved.revision, sha256(onDisk));

  const created = await call('create_file', { vault_id: vaultId, path: 'notes/done.txt', text: 'one\ntwo\n' });
  assert.equal(created.revision, sha256(readFileSync(path.join(vault, 'notes', 'done.txt'))));
  const again = await client.callTool({
    name: 'create_file', arguments: { vault_id: vaultId, path: 'notes/done.txt', text: 'other' },
  });
  assert.equal(again.content[0].text, 'That path already exists. Choose an unused filename.');
}

test('an agent works through a vault over HTTP', async (t) => {
  const vault = makeVault(t);
  const editor = await startEditor({ vaults: [vault] });
  t.after(() => editor.stop());
  const client = await editor.connect();
  await workThroughASession(client, vault);
  await client.close();
});

test('an agent works through a vault with quorvel --mcp-stdio', async (t) => {
  const vault = makeVault(t);
  const editor = await startEditor({ vaults: [vault] });
  t.after(() => editor.stop());
  const client = await bridgeClient(t);
  await workThroughASession(client, vault);
  await client.close();
});

// The settings window of a test build, clicked through on its Integrations page; each command
// answers with the service's state once it has settled.
function settingsDriver(t) {
  const { home, env } = editorEnvironment({ enabled: false });
  const child = spawn(process.env.QUORVEL_SETTINGS_DRIVER, [], { env, stdio: ['pipe', 'pipe', 'inherit'] });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  t.after(async () => {
    child.stdin.end();
    if (child.exitCode === null) child.kill();
    await exited;
    rmSync(home, { recursive: true, force: true });
  });
  const lines = createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  return async (command) => {
    child.stdin.write(`${command}\n`);
    const { value, done } = await lines.next();
    assert.ok(!done, `the settings window ended before answering ${command}`);
    return JSON.parse(value);
  };
}

async function httpClient(token) {
  const client = new Client({ name: 'quorvel-settings-e2e', version: '1.0.0' });
  await client.connect(new StreamableHTTPClientTransport(endpoint, {
    requestInit: { headers: { Authorization: `Bearer ${token}` } },
  }));
  return client;
}

test('access switched on in the settings window answers agents; rotating the token there locks out the old one',
  async (t) => {
    const click = settingsDriver(t);
    assert.equal(await endpointAnswers(), false, 'access starts off');
    const on = await click('enable');
    assert.deepEqual(on, { enabled: true, status: 'Listening on this Mac', error: '' });
    const first = await waitFor(readToken, 'the access token');
    const client = await httpClient(first);
    assert.equal((await client.listTools()).tools.length, 27);
    const bridge = await bridgeClient(t); // holds the token it started with
    resultObject(await bridge.callTool({ name: 'list_tabs', arguments: {} }));

    const rotated = await click('rotate');
    assert.deepEqual(rotated, { enabled: true, status: 'Listening on this Mac', error: '' });
    const second = readToken();
    assert.ok(second && second !== first);
    const stale = await fetch(endpoint, {
      method: 'POST',
      headers: { Authorization: `Bearer ${first}`, 'Content-Type': 'application/json',
        Accept: 'application/json, text/event-stream' },
      body: JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'ping' }),
    });
    assert.equal(stale.status, 401);
    const refused = await bridge.callTool({ name: 'list_tabs', arguments: {} }).catch((error) => error);
    assert.equal(refused.code, -32603);
    assert.match(refused.message, /HTTP 401/);
    assert.doesNotMatch(refused.message, new RegExp(first));
    await bridge.ping(); // answered by the bridge itself

    const renewed = await httpClient(second);
    resultObject(await renewed.callTool({ name: 'list_tabs', arguments: {} }));
    await Promise.all([client.close().catch(() => {}), renewed.close(), bridge.close()]);
  });

test('the Inspector CLI lists the 27 tools through the bridge', async (t) => {
  const editor = await startEditor();
  t.after(() => editor.stop());
  const inspector = fileURLToPath(new URL('./node_modules/@modelcontextprotocol/inspector-cli/build/cli.js',
    import.meta.url));
  const environment = Object.entries(busEnvironment(t)).flatMap(([key, value]) => ['-e', `${key}=${value}`]);
  // The CLI looks for its own package.json relative to the working folder, so it runs from its own.
  const run = spawnSync(process.execPath, [inspector, '--cli', ...environment, '--',
    process.env.QUORVEL_BINARY, '--mcp-stdio', '--method', 'tools/list'],
  { encoding: 'utf8', timeout: 120000, cwd: path.dirname(inspector) });
  assert.equal(run.status, 0, run.stderr);
  const { tools } = JSON.parse(run.stdout);
  assert.equal(tools.length, 27);
  assert.equal(tools[0].name, 'list_vaults');
});
